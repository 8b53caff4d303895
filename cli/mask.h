// Hides secrets in texts the program prints.
#pragma once

#include <string>
#include <vector>

// text with every whole occurrence of a secret, raw or percent-encoded,
// replaced by "***". An occurrence is whole when no letter, digit, '_' or '-'
// touches it, so a short key does not mask parts of longer words.
std::string mask_secrets(const std::string &text, const std::vector<std::string> &secrets);
