// Response chart: the four band curves (detector activity, dB on the right axis B, -60..0), the
// combined shelf response (left axis A, -10..10 dB) and the active band's threshold as a line.
// The plug-in sends its five curves, the EQ curve last, on its 60 ms tick when they have changed
// (and nothing while no one can see the page); the chart is drawn at most once per 100 ms by the
// redraw timer, with each band point at its highest value since the last drawing, and not at all
// while the page is hidden (the host hid the editor's window): it catches up at once when the
// page is shown again. The page's own values that the chart shows (the active band's threshold,
// the highlighted band, the grid's colour) are drawn when they change, curves or none. The
// chart's own data is always the picture last drawn, so that Chart.js, which draws the chart again
// whenever the page is resized, shows the last curves through a resize. Drawing is most of what
// the editor costs, so the chart is drawn only when the picture changes (the same curves,
// threshold, colours and grid as the canvas shows are not drawn again), and never animated: each
// picture is drawn once, also on hover.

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

// Whether the next redraw has curves to show: new ones (the EQ curve ends each of the plug-in's
// ticks), or the latest where band points still show a peak above them.
var chartMustRedraw = false;

// The curves as the plug-in last sent them, point by point. The plug-in sends them only when they
// change, so a point shows its latest value until a new one comes.
var chartLatestCurves = {
  bands: Array.from({ length: kBandCount }, () => new Array(kCurveFrequencies.length).fill(kBandFloorDb)),
  eq: new Array(kCurveFrequencies.length).fill(0),
};

// Per band, the highest value received for each point since the last redraw; null where none came.
var chartHeldMaxima = Array.from({ length: kBandCount }, () => new Array(kCurveFrequencies.length).fill(null));

// What the canvas shows: the picture of the chart's last update (ours, or the one Chart.js makes
// itself when the canvas is resized); null until the first.
var chartDrawnPicture = null;

// The page's own part of the last picture drawn (the threshold line and the highlighted band).
var chartDrawnPageValues = null;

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

// Band curve: each point shows at the next redraw the highest value received since the last one
// (while the page is hidden: the latest, which the first drawing after shows).
function OnBandCurve(band, values) {
  if (!Array.isArray(values)) throw new TypeError("a curve must be an array");
  const latest = chartLatestCurves.bands[band];
  const held = chartHeldMaxima[band];
  const count = Math.min(values.length, latest.length);
  for (let i = 0; i < count; i++) {
    const value = values[i];
    if (typeof value !== "number") continue;
    latest[i] = value;
    held[i] = document.hidden || held[i] === null || value > held[i] ? value : held[i];
  }
}

// EQ curve: the last of a tick's curves; the next redraw shows them.
function OnEqCurve(values) {
  if (!Array.isArray(values)) throw new TypeError("a curve must be an array");
  const eq = chartLatestCurves.eq;
  const count = Math.min(values.length, eq.length);
  for (let i = 0; i < count; i++) {
    // A level of minus infinity arrives as null: the line then has a gap there.
    eq[i] = typeof values[i] === "number" ? values[i] : null;
  }
  chartMustRedraw = true;
}

// The threshold as the active band's box shows it; an empty box reads as 0 dB.
function ActiveThreshold() {
  const box = document.querySelector(".tab-pane.active .threshold");
  const value = box ? Number(box.value) : 0;
  return Number.isFinite(value) ? value : 0;
}

// What the chart shows of the page's own values: the active band's threshold, which band is
// highlighted (the tab panes are the bands in order) and the grid's colour (UpdateChartTheme).
function ChartPageValues(chart) {
  const panes = document.querySelectorAll(".tab-pane");
  let activeBand = -1;
  for (let band = 0; band < kBandCount && band < panes.length; band++) {
    if (panes[band].classList.contains("active")) activeBand = band;
  }
  return { threshold: ActiveThreshold(), activeBand: activeBand, grid: chart.options.scales.xAxes[0].gridLines.color };
}

function SamePageValues(a, b) {
  return (
    a !== null && b !== null && Object.is(a.threshold, b.threshold) && a.activeBand === b.activeBand && a.grid === b.grid
  );
}

// The chart's data becomes the picture of this moment: per band point its held maximum or else
// its latest value, the latest EQ curve, and the page's own values.
function ShowPicture(chart, pageValues) {
  const datasets = chart.data.datasets;
  for (let band = 0; band < kBandCount; band++) {
    const held = chartHeldMaxima[band];
    const latest = chartLatestCurves.bands[band];
    datasets[band].data.forEach((point, i) => (point.y = held[i] !== null ? held[i] : latest[i]));
    const active = band === pageValues.activeBand;
    Object.assign(datasets[band], {
      borderWidth: active ? 4 : 2,
      borderColor: ChartColor(active ? "--active-band-color" : "--inactive-band-color"),
      backgroundColor: ChartColor(active ? "--active-band-color-fill" : "--inactive-band-color-fill"),
      fill: "start",
    });
  }
  datasets[kEqDatasetIndex].data.forEach((point, i) => (point.y = chartLatestCurves.eq[i]));
  for (const point of datasets[kThresholdDatasetIndex].data) point.y = pageValues.threshold;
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

// Whether a band point held a peak above its latest value (drawn now, it must give way to the
// latest at the next redraw, whether or not more curves come).
function PeakAboveLatest() {
  return chartHeldMaxima.some((held, band) =>
    held.some((value, i) => value !== null && !Object.is(value, chartLatestCurves.bands[band][i]))
  );
}

// Every 100 ms, and when the page is shown again: draws the picture of this moment when there are
// new curves or the page's own values (threshold, active band, grid colour) changed, unless the
// canvas already shows exactly that picture; then clears the held maxima. While the page is hidden
// nothing is drawn.
function RedrawChart() {
  if (document.hidden) return;
  const chart = document.freqChart;
  const pageValues = ChartPageValues(chart);
  if (!chartMustRedraw && SamePageValues(pageValues, chartDrawnPageValues)) return;
  try {
    ShowPicture(chart, pageValues);
    if (!SamePicture(ChartPicture(chart), chartDrawnPicture)) chart.update();
    chartDrawnPageValues = pageValues;
  } finally {
    chartMustRedraw = PeakAboveLatest();
    for (const held of chartHeldMaxima) held.fill(null);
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

// The redraw timer runs while the page can be seen: hidden, the chart neither draws nor wakes.
var chartRedrawTimer = 0;
function RunChartRedraws() {
  if (!document.hidden && chartRedrawTimer === 0) {
    chartRedrawTimer = setInterval(RedrawChart, kChartRedrawIntervalMs);
  } else if (document.hidden) {
    clearInterval(chartRedrawTimer);
    chartRedrawTimer = 0;
  }
}

document.freqChart = BuildResponseChart();
// Shown again, the chart catches up at once.
document.addEventListener("visibilitychange", () => {
  RunChartRedraws();
  RedrawChart();
});
