#!/usr/bin/env python3
"""Keys and defaults from the settings file: options, then the environment,
then the file; warnings for a file others can open and for unknown keys."""
import os

import cli_support


def subdl_route(url_part):
    return [f"GET  {url_part}  -  200  subdl-search.json"]


class Settings(cli_support.ProgramTest):
    def write_config(self, config_home, lines, mode=0o600):
        folder = os.path.join(config_home, "lvsubfetch")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "config")
        with open(path, "w") as f:
            f.write("".join(line + "\n" for line in lines))
        os.chmod(path, mode)
        return path

    def search_subdl(self, offline, *args, env=None):
        return self.run_program("search", "--query", "tide", "--offline", offline, *args, env=env)

    def providers_asked(self, stdout):
        return [line.split()[0] for line in stdout.decode().split("\n\n")[1].splitlines()]

    def test_options_then_environment_then_file(self):
        xdg = os.path.join(self.dir, "xdg")
        cases = [
            # key in HOME's file, key in $XDG_CONFIG_HOME's file, environment, options, key sent
            ("from-home", None, {}, [], "from-home"),
            ("from-home", "from-xdg", {}, [], "from-xdg"),
            ("from-home", None, {"LVSUBFETCH_SUBDL_KEY": "from-env"}, [], "from-env"),
            ("from-home", None, {"LVSUBFETCH_SUBDL_KEY": "from-env"}, ["--subdl-key", "from-option"],
             "from-option"),
        ]
        for home_key, xdg_key, env, options, sent in cases:
            with self.subTest(sent=sent):
                self.write_config(os.path.join(self.home, ".config"), [f"subdl-key = {home_key}"])
                env = dict(env)
                if xdg_key:
                    self.write_config(xdg, [f"subdl-key = {xdg_key}"])
                    env["XDG_CONFIG_HOME"] = xdg
                # Only the expected key finds an answer.
                offline = self.offline_copy(routes=subdl_route(f"subtitles?api_key={sent}&"))
                r = self.search_subdl(offline, "--providers", "subdl", *options, env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(self.providers_asked(r.stdout), ["subdl"])

    def test_lang_and_providers_defaults(self):
        self.write_config(os.path.join(self.home, ".config"),
                          ["# defaults", "providers = subdl", "lang = fr", "subdl-key = k"])
        offline = self.offline_copy(routes=subdl_route("&languages=FR&"))
        r = self.search_subdl(offline)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.providers_asked(r.stdout), ["subdl"])

    def test_warnings(self):
        offline = self.offline_copy(routes=subdl_route("subtitles?api_key=k&"))
        cases = [
            (["subdl-key = k"], 0o644, "{path} holds keys or a password but its mode 0644 opens it to other "
                                              "users; chmod 600 {path}"),
            (["subdl-key = k", "colour = blue"], 0o600, "{path}:2: unknown key 'colour'"),
        ]
        for lines, mode, warning in cases:
            with self.subTest(warning=warning):
                path = self.write_config(os.path.join(self.home, ".config"), lines, mode)
                r = self.search_subdl(offline, "--providers", "subdl")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("lvsubfetch: warning: " + warning.format(path=path), r.stderr.decode())


if __name__ == "__main__":
    cli_support.main()
