#!/usr/bin/env python3
"""get writes UTF-8: a subtitle served in cp1251 is converted, --keep-encoding
writes the bytes as received, and bytes of no known encoding are kept with a warning."""
import subprocess

import cli_support

CUES = ("1\r\n00:00:01,000 --> 00:00:03,500\r\nКто зажёг огонь на старом маяке?\r\n\r\n"
        "2\r\n00:00:04,000 --> 00:00:06,500\r\nНикто не поднимался туда двадцать лет.\r\n\r\n"
        "3\r\n00:00:07,000 --> 00:00:09,500\r\nЗначит, мы проверим это сегодня вечером.\r\n\r\n")


TURKISH = ("1\r\n00:00:01,000 --> 00:00:03,500\r\n“Bütün gece neredeydin?” diye sordu… Seni sabaha kadar aradık.\r\n\r\n"
           "2\r\n00:00:04,000 --> 00:00:06,500\r\nEski deniz fenerine gittim – orada biri ışık yakmış.\r\n\r\n"
           "3\r\n00:00:07,000 --> 00:00:09,500\r\n“O zaman bu akşam kontrol etmeliyiz” dedi öğretmen.\r\n\r\n")


def iconv(text, charset):
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", charset], input=text.encode(),
                          capture_output=True, check=True).stdout


class Encoding(cli_support.ProgramTest):
    def test_get_writes_utf8_unless_told_to_keep_the_encoding(self):
        cp1251 = iconv(CUES, "CP1251")
        noise = b"\x81\x8d\x8f\x90\x9d" * 4
        cases = [
            # served, extra options, written, on stderr
            (cp1251, [], CUES.encode(), "converted from windows-1251"),
            (cp1251, ["--keep-encoding"], cp1251, ""),
            (CUES.encode(), [], CUES.encode(), ""),
            (noise, [], noise, "warning: encoding not recognised; written as received"),
            (iconv(CUES, "UTF-16LE"), [], CUES.encode(), "converted from utf-16le"),
            (iconv(CUES, "UTF-16BE"), [], CUES.encode(), "converted from utf-16be"),
            (iconv(TURKISH, "CP1254"), [], TURKISH.encode(), "converted from windows-1254 (detected as iso-8859-9)"),
        ]
        for served, options, written, note in cases:
            with self.subTest(options=options, served=served[:8]):
                # Served for each of Shooter's files, whichever the program picks.
                offline = self.offline_copy({"shooter-subtitle.srt": served, "shooter-subtitle.ass": served})
                r = self.run_program("get", self.video, "--offline", offline, "--providers", "shooter",
                                     "--force", *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                name = self.video.rsplit("/", 1)[-1]
                self.assertEqual(r.stderr.decode(), f"lvsubfetch: {name}: {note}\n" if note else "")
                self.assertEqual(self.written_beside_video(), written)


if __name__ == "__main__":
    cli_support.main()
