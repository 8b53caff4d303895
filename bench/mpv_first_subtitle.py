#!/usr/bin/env python3
"""Time from mpv's file-loaded to a subtitle selected by the plugin, with the
answering provider (the hub) alone, beside the same with a second provider
(SubDL) that never answers; each round in a fresh mpv, so every connection is
new. Run by scripts/bench_mpv.sh, which puts mpv and the servers on either
side of a delayed link:

    mpv_first_subtitle.py PLUGIN HUB_URL STALLED_URL [ROUNDS] [PREFIX...]

PREFIX: the command words mpv runs under (ip netns exec NS).
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mpv"))
import mpv_support  # noqa: E402

# Bounds the search with the stalled provider, should its subtitle wait for it.
TIMEOUT_S = 10


def first_subtitle_seconds(folder, hub, stalled, prefix):
    """Seconds from file-loaded to the selected subtitle track, seen over IPC."""
    opts = ["host-subhub=" + hub + "/api/hub", "languages=en", "timeout=%d" % TIMEOUT_S]
    if stalled:
        opts += ["host-subdl=" + stalled + "/stall/60", "providers=subhub,subdl"]
    else:
        opts += ["providers=subhub"]
    home = os.path.join(folder, "home")
    player = mpv_support.Mpv(folder, home, opts, [], prefix=prefix)
    try:
        player.command("observe_property", 1, "sid")
        player.command("loadfile", os.path.join(folder, mpv_support.VIDEO_NAME))
        loaded = player.wait_event("file-loaded")
        while True:
            event = player.wait_event("property-change", timeout=TIMEOUT_S + 5)
            if event is None or loaded is None:
                raise SystemExit("no subtitle selected: %r" % player.messages)
            if type(event.get("data")) is int:  # not False: no track
                return event["arrived"] - loaded["arrived"]
    finally:
        player.close()


def main():
    plugin, hub, stalled = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    prefix = sys.argv[5:]
    mpv_support.PLUGIN = os.path.abspath(plugin)
    reason = mpv_support.why_mpv_cannot_run()
    if reason:
        print("skipped: " + reason)
        return
    folder = tempfile.mkdtemp(prefix="lvsf-mpv-bench-")
    try:
        os.makedirs(os.path.join(folder, "home", ".config", "lvsubfetch"))
        with open(os.path.join(folder, "home", ".config", "lvsubfetch", "config"), "w") as f:
            f.write("subdl-key = BENCHKEY1\n")
        mpv_support.make_video(os.path.join(folder, mpv_support.VIDEO_NAME))
        times = {False: [], True: []}
        for _ in range(rounds):
            for with_stalled in (False, True):
                times[with_stalled].append(first_subtitle_seconds(folder, hub, stalled if with_stalled else None,
                                                                  prefix))
        alone, beside = (statistics.median(times[k]) * 1000 for k in (False, True))
        spread = {k: "min %.0f, max %.0f" % (min(times[k]) * 1000, max(times[k]) * 1000) for k in times}
        print("file-loaded to subtitle selected, median of %d:" % rounds)
        print("  hub alone                   %7.1f ms  (%s)" % (alone, spread[False]))
        print("  hub beside a stalled SubDL  %7.1f ms  (%s; %.2fx; target 1.2x)" % (beside, spread[True],
                                                                                 beside / alone))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
