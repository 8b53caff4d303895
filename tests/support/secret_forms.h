// The spellings in which a service may echo a secret back, for the tests
// that look for secrets in what the library shows.
#pragma once

#include <string>
#include <vector>

namespace lvsf_test {

// Unreserved bytes kept, the others "%XX" (upper-case hex); a space as "+"
// when plus_for_space.
std::string percent_encoded(const std::string &s, bool plus_for_space = false);
// Inside a JSON string, with only the quote and the backslash escaped.
std::string json_escaped(const std::string &s);
// Inside a JSON string as services write it: quote, backslash and control
// bytes escaped; also "/" as "\/"; also every non-ASCII character as "\uXXXX"
// (a surrogate pair outside the BMP); every byte as "\u00xx".
std::vector<std::string> json_spellings(const std::string &s);
// In an HTML or XML page: "&", "<", ">" and the quotes as the entity names
// an escaper writes ("&#x27;" for "'"); every byte outside the unreserved
// set as "&#NN;"; every one as "&#x00HH;".
std::vector<std::string> html_spellings(const std::string &s);

} // namespace lvsf_test
