#pragma once
#include <string>
#include <string_view>

// Number texts of the result screen, written the way the phone's runtime writes them.
namespace game::NumberText {

// General decimal text with at most 7 significant digits and no trailing zeros ("9999",
// "23.45679"); exponent form from 1E+07 up and below 1E-05, as the runtime does.
std::string General7(float value);

// The "N2" format: the value taken to 7 significant digits, then to hundredths, halves away from
// zero each time; digit groups of three and the device's decimal mark.
std::string N2(float value, char decimalMark, std::string_view groupSeparator);

}  // namespace game::NumberText
