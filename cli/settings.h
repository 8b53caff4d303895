// The program's settings file: keys and defaults, one "key = value" a line.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct settings {
    std::optional<std::string> rest_key, subdl_key, rest_user, rest_password, lang, providers;
    std::vector<std::string> warnings; // one line each, for stderr
};

// $XDG_CONFIG_HOME/lvsubfetch/config, or $HOME/.config/lvsubfetch/config when
// XDG_CONFIG_HOME is unset, empty or relative; "" when neither place is known.
std::string settings_path(const char *xdg_config_home, const char *home);

// The settings in the file at path. A missing file gives none and no warning.
// Lines are "key = value" with blanks around both dropped; the value runs to
// the end of the line. Empty lines and lines starting with '#' are skipped,
// a later line wins, and an empty value sets nothing.
settings read_settings(const std::string &path);
