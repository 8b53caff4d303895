#!/usr/bin/env python3
"""sync=yes in a headless mpv: the subtitle the plugin selects is measured
against the file's speech (espeak-ng at known times) and sub-delay set."""
import base64
import json
import os
import sys
import time
import urllib.parse

import mpv_support
from mpv_support import PluginTest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import speech_media  # noqa: E402
from speech_media import shifted, srt  # noqa: E402


class Sync(PluginTest):
    def setUp(self):
        super().setUp()
        self.cues = speech_media.make_speech_video(self.video)

    def serving(self, subtitle, french=None):
        """script-opts for an offline hub whose English result is subtitle,
        and whose French one is french when given."""
        def download(text, language):
            return json.dumps([{"base64String": base64.b64encode(text.encode()).decode(), "extension": ".srt",
                                "language": language}])
        files = {"hub-download.json": download(subtitle, "eng")}
        routes = []
        if french:
            files["hub-download-fre.json"] = download(french, "fre")
            routes = ["POST  /api/hub  hub-7f3b  200  hub-download-fre.json"]
        return ["offline=" + self.offline_copy(routes, files), "providers=subhub", "languages=en"]

    def test_a_late_subtitle_gets_the_sub_delay_that_lines_it_up(self):
        player = self.mpv(self.serving(srt(shifted(self.cues, 2.5))) + ["sync=yes"])
        self.assertTrue(player.wait_for(player.external_tracks))
        message = player.wait_message("in sync")
        self.assertIsNotNone(message, player.messages)
        self.assertIn("sub-delay -2.", message)
        self.assertAlmostEqual(player.get("sub-delay"), -2.5, delta=0.1)
        self.assertEqual(player.get("sub-speed"), 1)

    def test_a_file_url_is_measured_as_the_file_it_names(self):
        video = os.path.join(self.dir, "The Tide Keeper (2019).mkv")
        os.rename(self.video, video)
        player = self.mpv(self.serving(srt(shifted(self.cues, 2.5))) + ["sync=yes"],
                          files=["file://" + urllib.parse.quote(video)])
        self.assertIsNotNone(player.wait_message("in sync"), player.messages)
        self.assertAlmostEqual(player.get("sub-delay"), -2.5, delta=0.1)

    def test_each_subtitle_picked_gets_its_own_sub_delay(self):
        player = self.mpv(self.serving(srt(shifted(self.cues, 2.5)), srt(shifted(self.cues, -7))) + ["sync=yes"])
        self.assertTrue(player.wait_for(lambda: abs(player.get("sub-delay") + 2.5) < 0.1))
        player.message_to_plugin("next")
        self.assertTrue(player.wait_for(lambda: abs(player.get("sub-delay") - 7) < 0.1), player.messages)
        player.message_to_plugin("pick", "1")
        self.assertTrue(player.wait_for(lambda: abs(player.get("sub-delay") + 2.5) < 0.1), player.messages)
        # The OSD line may come just after the property it tells of.
        player.wait_for(lambda: len([m for m in player.messages if "in sync" in m]) >= 3)
        self.assertEqual(len([m for m in player.messages if "in sync" in m]), 3, player.messages)

    def test_a_subtitle_of_another_film_leaves_sub_delay_alone(self):
        other = [(start, start + 1.6, text) for start, _, text in speech_media.OTHER_LINES]
        player = self.mpv(self.serving(srt(other)) + ["sync=yes"])
        self.assertIn("does not fit the speech", player.wait_message("does not fit") or "")
        self.assertEqual(player.get("sub-delay"), 0)

    def test_without_sync_sub_delay_is_left_alone(self):
        player = self.mpv(self.serving(srt(shifted(self.cues, 2.5))))
        self.assertTrue(player.wait_for(player.external_tracks))
        time.sleep(1)
        self.assertEqual(player.get("sub-delay"), 0)
        self.assertFalse([m for m in player.messages if "sync" in m], player.messages)

    def test_bad_value_is_named(self):
        player = self.mpv(self.serving(srt(self.cues)) + ["sync=maybe"])
        self.assertIsNotNone(player.wait_message("sync must be yes or no"), player.messages)
        self.assertTrue(player.wait_for(player.external_tracks))


if __name__ == "__main__":
    speech_media.TOOL = os.path.abspath(sys.argv[4])
    reason = speech_media.why_cannot_make()
    if reason:
        print("SKIPPED: no speech to measure: " + reason)
        sys.exit(mpv_support.SKIP_CODE)
    mpv_support.main()
