// Locales a test switches the process to, as a shell that calls
// setlocale(LC_ALL, "") does: generated with localedef into the build tree
// on first use (no root needed), found there through LOCPATH.
#pragma once

namespace lvsf_test {

// Sets every category to name ("C", "de_DE.UTF-8", "tr_TR.UTF-8": a language
// and region of glibc's locale sources, with UTF-8); false when it cannot be
// made or set.
bool use_locale(const char *name);

} // namespace lvsf_test
