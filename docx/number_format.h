// List numbers as Word draws them: a counter value in one of the number formats of a list level
// (w:numFmt), e.g. 11 in chineseCounting is 十一, 3 in decimalEnclosedCircle is ③.
#pragma once

#include <string>
#include <string_view>

namespace docx {

// The text Word shows for `value` in the list number format `format` (a w:numFmt value).
// "bullet" and "none" show nothing (a bullet's character is the level text itself); a format this
// function does not know shows decimal digits, as Word does with formats it cannot draw. Formats
// with a range of their own (①…⑳, 甲…癸) show decimal digits outside it, and every result is
// short, whatever the value: letters wrap after 780, roman numerals past 32,767 and Chinese
// counting from 1,000,000 on follow Word's own limits.
std::string format_list_number(long long value, std::string_view format);

// Whether a legal-style level (w:isLgl) shows a level of this format in decimal digits: Word does
// so for every format but decimalZero, bullet and none.
bool legal_shows_decimal(std::string_view format);

}  // namespace docx
