// Response chart: the four band curves (detector activity, dB on the right axis B, -60..0), the
// combined shelf response (left axis A, -10..10 dB) and the active band's threshold as a line.
// Curves arrive every 60 ms and are gathered into the next picture; the chart is drawn at most
// once per 100 ms by the redraw timer, and not at all while the page is hidden (the host hid the
// editor's window): it catches up at once when the page is shown again. The chart's own data is
// always the picture last drawn, so that Chart.js, which draws the chart again whenever the page
// is resized, shows the last curves through a resize. Drawing is most of what the editor costs,
// so the chart is drawn only when the picture changes (the same curves, threshold, colours and
// grid as the canvas shows are not drawn again), and never animated: each picture is drawn once,
// also on hover.

const kChartRedrawIntervalMs = 100;
const kBandCount = 4;
const kBandFloorDb = -100; // band points start below the visible range
const kEqDatasetIndex = 4;
const kThresholdDatasetIndex = 5;

// The curve grid: per decade the factor grows by repeated addition of 0.3 while it is at most 10,
// so each decade has 30 points (the 31st factor is 10.000000000000002). The plug-in computes its
// curves on the same grid, point for point.
const kCurveFrequencies = (function () {
  const frequencies = [];
  for (const decade of [10, 100, 1000, 10000]) {
    for (let factor = 1; factor <= 10; factor += 0.3) frequencies.push(factor * decade);
  }
  return frequencies;
})();

var chartMustRedraw = false;

// The next picture, gathered from the curve messages since the last redraw: per band the highest
// value received for each point, the EQ curve, and the threshold and band looks taken with it.
var chartNextPicture = {
  bands: Array.from({ length: kBandCount }, () => new Array(kCurveFrequencies.length).fill(kBandFloorDb)),
  eq: new Array(kCurveFrequencies.length).fill(0),
  threshold: kBandFloorDb,
  looks: [], // per band: borderWidth, borderColor, backgroundColor, fill
};

// What the canvas shows: the picture of the chart's last update (ours, or the one Chart.js makes
// itself when the canvas is resized); null until the first.
var chartDrawnPicture = null;

function ChartColor(name) {
  return getComputedStyle(document.body).getPropertyValue(name).trim();
}

function CurvePoints(y) {
  return kCurveFrequencies.map((x) => ({ x: x, y: y }));
}

function ChartDataset(fields) {
  return Object.assign({ borderJoinStyle: "round", pointRadius: 0, spanGaps: true, fill: false }, fields);
}

function BuildResponseChart() {
  const gridColor = ChartColor("--bs-secondary-bg");
  const datasets = [];
  for (let band = 0; band < kBandCount; band++) {
    datasets.push(ChartDataset({ data: CurvePoints(kBandFloorDb), yAxisID: "B", borderWidth: 2 }));
  }
  datasets.push(ChartDataset({ data: CurvePoints(0), borderWidth: 4, order: -2, borderColor: ChartColor("--eqline-color") }));
  datasets.push(
    ChartDataset({
      data: [{ x: 20, y: kBandFloorDb }, { x: 20000, y: kBandFloorDb }],
      yAxisID: "B",
      borderWidth: 2,
      order: -1,
      borderColor: ChartColor("--threshold-line-color"),
    })
  );
  return new Chart(document.getElementById("filters-view"), {
    type: "line",
    data: { labels: kCurveFrequencies, datasets: datasets },
    // Every update, whoever makes it, draws the data of that moment: remember what it was.
    plugins: [{ afterUpdate: (chart) => (chartDrawnPicture = ChartPicture(chart)) }],
    options: {
      // No animation: an update, a resize and a hover each draw their final picture once.
      animation: { duration: 0 },
      hover: { animationDuration: 0 },
      responsiveAnimationDuration: 0,
      responsive: true,
      maintainAspectRatio: false,
      legend: { display: false },
      scales: {
        xAxes: [
          {
            type: "logarithmic",
            ticks: { min: 20, max: 20000, display: false },
            gridLines: { color: gridColor, zeroLineColor: gridColor },
          },
        ],
        yAxes: [
          { id: "A", ticks: { min: -10, max: 10 }, gridLines: { color: gridColor, zeroLineColor: gridColor } },
          { id: "B", position: "right", ticks: { min: -60, max: 0, stepSize: 6 } },
        ],
      },
    },
  });
}

// Band curve: each point keeps the highest value received since the last redraw (while the page
// is hidden: the latest, which the first drawing after shows).
function OnBandCurve(band, values) {
  if (!Array.isArray(values)) throw new TypeError("a curve must be an array");
  const held = chartNextPicture.bands[band];
  const count = Math.min(values.length, held.length);
  const holdHighest = !document.hidden;
  for (let i = 0; i < count; i++) {
    const value = values[i];
    if (typeof value === "number" && (value >= held[i] || !holdHighest)) held[i] = value;
  }
}

// The threshold as the active band's box shows it; an empty box reads as 0 dB.
function ActiveThreshold() {
  const box = document.querySelector(".tab-pane.active .threshold");
  const value = box ? Number(box.value) : 0;
  return Number.isFinite(value) ? value : 0;
}

// Whether the next EQ curve is used: not while a redraw is pending (while the page is hidden each
// one replaces the last). Asked before the curve's text is parsed.
function EqCurveWanted() {
  return !chartMustRedraw || document.hidden;
}

// EQ curve: completes the next picture; dropped unless EqCurveWanted.
function OnEqCurve(values) {
  if (!EqCurveWanted()) return;
  if (!Array.isArray(values)) throw new TypeError("a curve must be an array");
  const eq = chartNextPicture.eq;
  const count = Math.min(values.length, eq.length);
  for (let i = 0; i < count; i++) {
    // A level of minus infinity arrives as null: the line then has a gap there.
    eq[i] = typeof values[i] === "number" ? values[i] : null;
  }

  chartNextPicture.threshold = ActiveThreshold();
  const panes = document.querySelectorAll(".tab-pane");
  chartNextPicture.looks = [];
  for (let band = 0; band < kBandCount && band < panes.length; band++) {
    const active = panes[band].classList.contains("active");
    chartNextPicture.looks.push({
      borderWidth: active ? 4 : 2,
      borderColor: ChartColor(active ? "--active-band-color" : "--inactive-band-color"),
      backgroundColor: ChartColor(active ? "--active-band-color-fill" : "--inactive-band-color-fill"),
      fill: "start",
    });
  }
  chartMustRedraw = true;
}

// The chart's data becomes the next picture.
function ShowNextPicture(chart) {
  const datasets = chart.data.datasets;
  for (let band = 0; band < kBandCount; band++) {
    datasets[band].data.forEach((point, i) => (point.y = chartNextPicture.bands[band][i]));
    Object.assign(datasets[band], chartNextPicture.looks[band] || {});
  }
  datasets[kEqDatasetIndex].data.forEach((point, i) => (point.y = chartNextPicture.eq[i]));
  for (const point of datasets[kThresholdDatasetIndex].data) point.y = chartNextPicture.threshold;
}

// Everything an update draws that can change: every point's value, the band curves' looks and
// the grid colours, as one flat list.
function ChartPicture(chart) {
  const picture = [];
  for (const dataset of chart.data.datasets) {
    for (const point of dataset.data) picture.push(point.y);
    picture.push(dataset.borderWidth, dataset.borderColor, dataset.backgroundColor, dataset.fill);
  }
  picture.push(chart.options.scales.xAxes[0].gridLines.color, chart.options.scales.yAxes[0].gridLines.color);
  return picture;
}

function SamePicture(a, b) {
  return a !== null && b !== null && a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

// Every 100 ms: draws the picture the last EQ message completed, unless the canvas already shows
// exactly that, then clears the held values. While the page is hidden nothing is drawn and the
// held values are kept for the first drawing after.
function RedrawChart() {
  if (!chartMustRedraw || document.hidden) return;
  const chart = document.freqChart;
  try {
    ShowNextPicture(chart);
    if (!SamePicture(ChartPicture(chart), chartDrawnPicture)) chart.update();
  } finally {
    for (const held of chartNextPicture.bands) held.fill(kBandFloorDb);
    chartNextPicture.eq.fill(0);
    chartMustRedraw = false;
  }
}

// After a theme change the grid takes the new colour; it shows with the next redraw.
function UpdateChartTheme() {
  const chart = document.freqChart;
  if (!chart) return;
  const gridColor = ChartColor("--bs-secondary-bg");
  chart.options.scales.xAxes[0].gridLines.color = gridColor;
  chart.options.scales.yAxes[0].gridLines.color = gridColor;
}

document.freqChart = BuildResponseChart();
document.addEventListener("visibilitychange", RedrawChart);
