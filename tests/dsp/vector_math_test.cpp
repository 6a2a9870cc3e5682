// tc::vmath::log and exp against the C library's log and exp over their whole domains, their
// special values, and the two vector widths (SSE2 and AVX2) against each other, bit for bit.

#include "dsp/vector_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"  // AVX vectors stay inside the functions below

namespace {

namespace vm = tc::vmath;

enum class Function { kLog, kExp };

template <class V>
inline __attribute__((always_inline)) void applyWidth(Function f, std::vector<double>& x) {
  constexpr int lanes = vm::LanesOf<V>::count;
  const size_t whole = x.size() / lanes * lanes;
  for (size_t i = 0; i < whole; i += lanes) {
    const V v = vm::load<V>(x.data() + i);
    vm::store(x.data() + i, f == Function::kLog ? vm::log(v) : vm::exp(v));
  }
  // The rest through a padded vector.
  if (whole < x.size()) {
    double tail[lanes];
    for (int j = 0; j < lanes; ++j) tail[j] = whole + j < x.size() ? x[whole + j] : 1.0;
    const V v = vm::load<V>(tail);
    vm::store(tail, f == Function::kLog ? vm::log(v) : vm::exp(v));
    for (size_t j = whole; j < x.size(); ++j) x[j] = tail[j - whole];
  }
}

std::vector<double> applySse2(Function f, std::vector<double> x) {
  applyWidth<vm::Doubles2>(f, x);
  return x;
}

__attribute__((target("avx2"))) std::vector<double> applyAvx2(Function f, std::vector<double> x) {
  applyWidth<vm::Doubles4>(f, x);
  return x;
}

bool hasAvx2() { return __builtin_cpu_supports("avx2"); }

// Arguments spread over the whole domain, densest where compBand works: exponents of gains
// (-690 to 0) and levels of envelopes (1e-6 to 1e150).
std::vector<double> expArguments() {
  std::vector<double> x;
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> wide(-707.0, 709.78), gains(-30.0, 0.0), small(-1e-3, 1e-3);
  for (int i = 0; i < 200000; ++i) x.push_back(wide(g));
  for (int i = 0; i < 200000; ++i) x.push_back(gains(g));
  for (int i = 0; i < 20000; ++i) x.push_back(small(g));
  // Around the multiples of ln 2 / 2, where the reduced argument changes sign or k steps.
  for (int k = -2039; k <= 2047; ++k) {  // -706.7 to 709.4
    const double at = k * 0.34657359027997264;
    x.insert(x.end(), {std::nextafter(at, -1e9), at, std::nextafter(at, 1e9)});
  }
  x.insert(x.end(), {0.0, -0.0, 1e-300, -1e-300, 1.0, -1.0, -690.77552789821368, -707.0, 709.78});
  return x;
}

std::vector<double> logArguments() {
  std::vector<double> x;
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> exponent(-708.0, 709.0), nearOne(-1e-4, 1e-4);
  for (int i = 0; i < 200000; ++i) x.push_back(std::exp(exponent(g)));
  for (int i = 0; i < 20000; ++i) x.push_back(1.0 + nearOne(g));
  // Powers of two and their neighbours, and both sides of sqrt(2) times each.
  for (int e = -1021; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    const double r = std::ldexp(vm::kSqrt2, e - 1);
    x.insert(x.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), r, std::nextafter(r, 0.0),
                       std::nextafter(r, INFINITY)});
  }
  x.insert(x.end(), {1.0, 1e-6, 1e150, DBL_MIN, DBL_MAX});
  return x;
}

// Relative difference, or the absolute one where the reference is 0.
double difference(double got, double want) {
  return want == 0.0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
}

struct Case {
  const char* name;
  Function function;
  std::vector<double> (*arguments)();
  double (*reference)(double);
};

// Below 1e-15 relative (about 4.5 units in the last place) everywhere; measured: 4.3e-16 for
// exp, 2.2e-16 for log.
constexpr double kBound = 1e-15;

TEST(VectorMath, MatchesTheCLibraryOverTheDomain) {
  const Case cases[] = {
      {"exp", Function::kExp, expArguments, [](double x) { return std::exp(x); }},
      {"log", Function::kLog, logArguments, [](double x) { return std::log(x); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x = c.arguments();
    const std::vector<double> sse2 = applySse2(c.function, x);
    double worst = 0.0, worstAt = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double d = difference(sse2[i], c.reference(x[i]));
      if (d > worst) worst = d, worstAt = x[i];
    }
    EXPECT_LT(worst, kBound) << "at " << worstAt;
    if (hasAvx2()) {
      // The same operations in wider registers: the same bits.
      const std::vector<double> avx2 = applyAvx2(c.function, x);
      for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(std::memcmp(&avx2[i], &sse2[i], sizeof(double)), 0) << "at " << x[i];
    }
  }
}

TEST(VectorMath, SpecialValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Special {
    Function function;
    double argument;
    double expected;  // NaN: a NaN is expected
  };
  const Special specials[] = {
      {Function::kExp, nan, nan}, {Function::kExp, inf, inf}, {Function::kExp, 709.79, inf},  // beyond ln(DBL_MAX)
      {Function::kExp, 0.0, 1.0}, {Function::kLog, 1.0, 0.0}, {Function::kLog, 2.0, M_LN2},
  };
  for (const Special& s : specials) {
    for (const std::vector<double>& got :
         {applySse2(s.function, {s.argument}),
          hasAvx2() ? applyAvx2(s.function, {s.argument}) : applySse2(s.function, {s.argument})}) {
      if (std::isnan(s.expected)) {
        EXPECT_TRUE(std::isnan(got[0])) << s.argument;
      } else {
        EXPECT_EQ(got[0], s.expected) << s.argument;
      }
    }
  }
}

}  // namespace
