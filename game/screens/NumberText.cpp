#include "game/screens/NumberText.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace game::NumberText {

namespace {

// A non-negative decimal number as digits with the decimal point after `point` of them.
struct Decimal {
  std::string digits;
  int point = 0;
};

// The exact value of a float: every float has a finite decimal expansion, which glibc prints in
// full, so all rounding below works on the true value.
Decimal Exact(float magnitude) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.160f", static_cast<double>(magnitude));
  Decimal d;
  for (const char* p = buf; *p; ++p) {
    if (*p == '.') {
      d.point = static_cast<int>(d.digits.size());
    } else {
      d.digits.push_back(*p);
    }
  }
  return d;
}

void CarryUp(Decimal& d) {
  int i = static_cast<int>(d.digits.size()) - 1;
  for (; i >= 0; --i) {
    if (d.digits[i] == '9') {
      d.digits[i] = '0';
    } else {
      ++d.digits[i];
      break;
    }
  }
  if (i < 0) {
    d.digits.insert(d.digits.begin(), '1');
    ++d.point;
  }
}

// Keeps the first `keep` digits, rounding half away from zero on the digit after them.
void RoundAt(Decimal& d, int keep) {
  if (static_cast<int>(d.digits.size()) < keep) d.digits.append(keep - d.digits.size(), '0');
  const bool up = static_cast<int>(d.digits.size()) > keep && d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) CarryUp(d);
  // Whole-number places dropped by the rounding are zeros, not gone.
  if (static_cast<int>(d.digits.size()) < d.point) d.digits.append(d.point - d.digits.size(), '0');
}

int FirstSignificant(const Decimal& d) {
  const std::size_t i = d.digits.find_first_not_of('0');
  return i == std::string::npos ? -1 : static_cast<int>(i);
}

// To 7 significant digits; zero stays zero.
void ToSevenDigits(Decimal& d) {
  const int first = FirstSignificant(d);
  if (first >= 0) RoundAt(d, first + 7);
}

std::string NonFinite(float value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Infinity" : "Infinity";
}

}  // namespace

std::string General7(float value) {
  if (!std::isfinite(value)) return NonFinite(value);
  Decimal d = Exact(std::fabs(value));
  ToSevenDigits(d);
  const int first = FirstSignificant(d);
  if (first < 0) return "0";
  const std::string sign = std::signbit(value) ? "-" : "";
  std::string sig = d.digits.substr(first);
  while (sig.size() > 1 && sig.back() == '0') sig.pop_back();
  const int exponent = d.point - first - 1;  // of the first significant digit
  if (exponent >= 7 || exponent < -5) {
    std::string out = sign + sig.substr(0, 1);
    if (sig.size() > 1) out += "." + sig.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + e;
  }
  std::string intPart, frac;
  if (d.point <= 0) {
    intPart = "0";
    frac = std::string(-d.point, '0') + d.digits;
  } else {
    intPart = d.digits.substr(0, d.point);
    frac = d.digits.substr(d.point);
  }
  const std::size_t lead = intPart.find_first_not_of('0');
  intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return sign + intPart + (frac.empty() ? "" : "." + frac);
}

std::string N2(float value, char decimalMark, std::string_view groupSeparator) {
  if (!std::isfinite(value)) return NonFinite(value);
  Decimal d = Exact(std::fabs(value));
  ToSevenDigits(d);
  RoundAt(d, d.point + 2);
  std::string intPart = d.digits.substr(0, d.point);
  const std::string frac = d.digits.substr(d.point, 2);
  const std::size_t lead = intPart.find_first_not_of('0');
  intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
  std::string grouped;
  for (std::size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += groupSeparator;
    grouped += intPart[i];
  }
  const bool zero = d.digits.find_first_not_of('0') == std::string::npos;
  const std::string sign = std::signbit(value) && !zero ? "-" : "";
  return sign + grouped + decimalMark + frac;
}

}  // namespace game::NumberText
