#!/usr/bin/env python3
"""The mpv plugin in a headless mpv: subtitles found offline and over
loopback servers, cancelled searches, embedded tracks, failures."""
import glob
import json
import os
import time
import urllib.parse

import mpv_support
import cli_support  # after mpv_support, which finds it
from mpv_support import VIDEO_NAME, PluginTest

EN_TITLE = "subhub: The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt"
FR_TITLE = "subhub: The.Tide.Keeper.2019.WEB.fre.srt"


def titles(tracks):
    return [t.get("title") for t in tracks]


class Found(PluginTest):
    def test_offline_subtitle_is_added_selected_and_titled(self):
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en"])
        tracks = player.wait_for(player.external_tracks)
        self.assertEqual(titles(tracks), [EN_TITLE])
        self.assertEqual(tracks[0]["lang"], "en")
        self.assertTrue(tracks[0]["selected"])
        self.assertIn(EN_TITLE, player.wait_message("subhub:"))

    def test_each_language_gets_its_best_then_next_and_pick_switch(self):
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=eng,fre"])
        tracks = player.wait_for(lambda: len(player.external_tracks()) == 2 and player.external_tracks())
        self.assertEqual([(t["title"], t["lang"], t["selected"]) for t in tracks],
                         [(EN_TITLE, "en", True), (FR_TITLE, "fr", False)])
        player.message_to_plugin("next")
        self.assertTrue(player.wait_for(lambda: player.get("current-tracks/sub")["title"] == FR_TITLE))
        player.message_to_plugin("pick", "1")
        self.assertTrue(player.wait_for(lambda: player.get("current-tracks/sub")["title"] == EN_TITLE))
        self.assertEqual(len(player.external_tracks()), 2)

    def test_next_downloads_a_candidate_not_yet_added(self):
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en"])
        player.wait_for(player.external_tracks)
        player.message_to_plugin("next")
        tracks = player.wait_for(lambda: len(player.external_tracks()) == 2 and player.external_tracks())
        self.assertEqual(titles(tracks), [EN_TITLE, FR_TITLE])
        self.assertEqual(player.get("current-tracks/sub")["title"], FR_TITLE)

    def test_languages_from_script_opts_settings_file_or_slang(self):
        cases = [  # settings file, mpv's lvsubfetch.conf, script-opts, mpv options, the track expected
            ("lang = fr\n", "", [], [], FR_TITLE),
            ("lang = fr\n", "", ["languages=en"], [], EN_TITLE),
            ("lang = en\n", "# ours\nlanguages=fr\n", [], ["--config=yes"], FR_TITLE),
            ("lang = en\n", "languages=fr\n", [], [], EN_TITLE),  # --no-config: not read
            ("", "languages=fr\n", ["languages=en"], ["--config=yes"], EN_TITLE),
            ("", "", [], ["--slang=fre"], FR_TITLE),
        ]
        options_dir = os.path.join(self.home, ".config", "mpv", "script-opts")
        os.makedirs(options_dir)
        for settings, options_file, opts, args, expected in cases:
            with self.subTest(settings=settings, options_file=options_file, opts=opts, args=args):
                self.settings(settings)
                with open(os.path.join(options_dir, "lvsubfetch.conf"), "w") as f:
                    f.write(options_file)
                player = self.mpv(["offline=" + mpv_support.OFFLINE] + opts, args=args)
                try:
                    self.assertEqual(titles(player.wait_for(player.external_tracks)), [expected])
                finally:
                    player.close()

    def test_url_is_searched_by_its_name_and_hashed_by_ranges(self):
        with cli_support.loopback(root=self.dir, routes=mpv_support.OFFLINE) as base:
            player = self.mpv(["host-subhub=%s/api/hub" % base, "providers=subhub", "languages=en"],
                              files=[base + "/files/" + VIDEO_NAME])
            self.assertEqual(titles(player.wait_for(player.external_tracks)), [EN_TITLE])
            ranges = [dict(r["headers"]).get("Range") for r in cli_support.server_log(base)
                      if r["path"] == "/files/" + VIDEO_NAME]
            self.assertIn("bytes=0-65535", ranges)

    def test_file_url_is_hashed_as_the_local_file(self):
        spaced = os.path.join(self.dir, "The Tide Keeper 2019.mkv")
        os.rename(self.video, spaced)
        self.settings("rest-key = KEY123456\n")
        with cli_support.loopback(routes=mpv_support.OFFLINE) as base:
            player = self.mpv(["host-subhub=%s/api/hub" % base, "host-osdb-rest=" + base,
                               "providers=subhub,osdb-rest", "languages=en"],
                              files=["file://" + urllib.parse.quote(spaced)])
            self.assertEqual(titles(player.wait_for(player.external_tracks)), [EN_TITLE])
            paths = " ".join(r["path"] for r in cli_support.server_log(base))
            self.assertIn("name=The%20Tide%20Keeper%202019.mkv", paths)
            self.assertRegex(paths, "moviehash=[0-9a-f]{16}")

    def test_downloaded_files_live_as_long_as_their_file(self):
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en"])
        path = player.wait_for(player.external_tracks)[0]["external-filename"]
        self.assertTrue(path.startswith(player.tmp), path)
        self.assertTrue(os.path.exists(path))
        player.command("stop")
        self.assertTrue(player.wait_for(lambda: not os.path.exists(path)))
        player.quit()
        self.assertEqual(os.listdir(player.tmp), [])

    def test_list_on_the_osd_picks_with_the_keys(self):
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en"])
        player.wait_for(player.external_tracks)
        player.message_to_plugin("list")
        self.assertIn("▶  1. [en] " + EN_TITLE + " ✓", player.wait_broadcast(player.lists, "▶"))
        player.command("keypress", "DOWN")
        self.assertIsNotNone(player.wait_broadcast(player.lists, "▶  2. [fr] " + FR_TITLE, start=1))
        player.command("keypress", "ENTER")
        self.assertTrue(player.wait_for(lambda: (player.get("current-tracks/sub") or {}).get("title") == FR_TITLE))


class Embedded(PluginTest):
    def test_track_in_a_wanted_language_is_left_alone_until_asked(self):
        video = os.path.join(self.dir, "Embedded." + VIDEO_NAME)
        mpv_support.make_video(video, subtitle_lang="eng")
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en"], files=[video])
        self.assertIn("has subtitles in en", player.wait_message("has subtitles"))
        self.assertEqual(player.external_tracks(), [])
        player.message_to_plugin("search")
        self.assertEqual(len(player.wait_for(player.external_tracks)), 1)

    def test_track_in_another_language_does_not_stop_the_search_nor_loses_its_selection(self):
        video = os.path.join(self.dir, "Embedded." + VIDEO_NAME)
        mpv_support.make_video(video, subtitle_lang="ger")
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en"], files=[video], args=["--sid=1"])
        tracks = player.wait_for(player.external_tracks)
        self.assertEqual([(t["title"], t["selected"]) for t in tracks], [(EN_TITLE, False)])
        self.assertEqual(player.get("current-tracks/sub")["lang"], "ger")

    def test_auto_no_waits_to_be_asked(self):
        player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en", "auto=no"])
        time.sleep(0.5)
        self.assertEqual(player.external_tracks(), [])
        player.message_to_plugin("search")
        self.assertEqual(len(player.wait_for(player.external_tracks)), 1)


class Stalled(PluginTest):
    """One provider at a loopback server that never answers."""

    def stalled_mpv(self, base, opts=()):
        player = self.mpv(["host-subhub=%s/stall/120" % base, "providers=subhub", "languages=en", *opts])
        self.assertIn("asking subhub", player.wait_progress("asking subhub"))
        return player

    def test_quit_ends_mpv_at_once(self):
        with cli_support.loopback() as base:
            player = self.stalled_mpv(base)
            self.assertLess(player.quit(), 1.0)

    def test_cancel_stops_the_search(self):
        with cli_support.loopback() as base:
            player = self.stalled_mpv(base)
            player.message_to_plugin("cancel")
            self.assertIsNotNone(player.wait_message("cancelled"))
            count = len(player.progress)
            time.sleep(0.5)
            self.assertEqual(player.progress[count:], [])
            self.assertEqual(player.external_tracks(), [])

    def test_healthy_provider_subtitle_shows_while_the_stalled_one_is_asked(self):
        self.settings("subdl-key = KEY123456\n")
        with cli_support.loopback() as stalled, cli_support.loopback(routes=mpv_support.OFFLINE) as healthy:
            player = self.mpv(["host-subdl=%s/stall/120" % stalled, "host-subhub=%s/api/hub" % healthy,
                               "providers=subhub,subdl", "languages=en", "timeout=600"])
            tracks = player.wait_for(player.external_tracks)
            self.assertEqual([(t["title"], t["selected"]) for t in tracks], [(EN_TITLE, True)])
            # The search goes on: the progress line shows the subtitle found above it.
            count = len(player.progress)
            self.assertTrue(player.wait_for(lambda: any(
                EN_TITLE in line and "asking subdl" in line for line in player.progress[count:])))
            self.assertLess(player.quit(), 1.0)

    def test_second_file_cancels_the_first_search_and_gets_its_own(self):
        second = os.path.join(self.dir, "Second." + VIDEO_NAME)
        mpv_support.make_video(second)
        with cli_support.loopback() as stalled, cli_support.loopback(routes=mpv_support.OFFLINE) as healthy:
            player = self.stalled_mpv(stalled)
            player.command("change-list", "script-opts", "append", "lvsubfetch-host-subhub=" + healthy + "/api/hub")
            player.command("loadfile", second)
            tracks = player.wait_for(player.external_tracks)
            self.assertEqual(titles(tracks), [EN_TITLE])
            self.assertEqual(player.get("filename"), "Second." + VIDEO_NAME)
            self.assertEqual([r["path"].split("&name=")[1].split("&")[0] for r in cli_support.server_log(healthy)
                              if "/api/hub?" in r["path"]], ["Second." + VIDEO_NAME])
            time.sleep(0.3)
            self.assertEqual(len(player.external_tracks()), 1)


class Failures(PluginTest):
    def test_failing_provider_says_why_beside_the_subtitle_found(self):
        self.settings("subdl-key = KEY123456\nproviders = subhub,subdl\n")
        offline = self.offline_copy(["GET api.subdl.com/api/v1/subtitles - 403 refused.json"],
                                    {"refused.json": json.dumps({"status": False, "error": "API key is invalid"})})
        player = self.mpv(["offline=" + offline, "languages=en"])
        self.assertEqual(titles(player.wait_for(player.external_tracks)), [EN_TITLE])
        message = player.wait_message("subdl:")
        self.assertIn("403", message)
        self.assertNotIn("KEY123456", message)

    def test_no_network_at_all(self):
        player = self.mpv(["languages=en", "providers=subhub,shooter"], prefix=["unshare", "-n"])
        message = player.wait_message("lvsubfetch: ")
        self.assertIn("subhub: transport:", message)
        self.assertEqual(player.external_tracks(), [])
        self.assertIsNone(player.process.poll())

    def test_bad_settings_are_named_and_the_rest_still_works(self):
        cases = [  # script-opt, settings file, the warning
            ("colour=blue", "", "unknown option lvsubfetch-colour"),
            ("languages=en", "subdl-key = KEY123456\n", "mode 0644 opens it to other users; chmod 600"),
            ("providers=subhub,nosuch", "", "unknown provider in 'subhub,nosuch'"),
            ("host-nosuch=http://127.0.0.1:1", "", "host-nosuch names no provider"),
            ("timeout=soon", "", "timeout must be 0 to 3600 seconds"),
            ("auto=maybe", "", "auto must be yes or no"),
            ("host-subhub=ftp://x", "", "host-subhub: set_host"),
            ("languages=en", "colour = blue\n", "config:1: unknown key 'colour'"),
            ("languages=en", "# keys\nlang\n", "config:2: expected key = value"),
        ]
        for opt, settings, warning in cases:
            with self.subTest(opt=opt, settings=settings):
                self.settings(settings, 0o644)
                player = self.mpv(["offline=" + mpv_support.OFFLINE, "languages=en", opt])
                try:
                    self.assertIsNotNone(player.wait_message(warning), player.messages)
                    self.assertEqual(len(player.wait_for(player.external_tracks)), 1)
                finally:
                    player.close()


if __name__ == "__main__":
    mpv_support.main()
