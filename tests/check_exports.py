#!/usr/bin/env python3
"""Checks the shared object's dynamic symbol table: exactly the expected
exports, each under its version node, no soname, and each node inheriting
the one before. Given the header and the package version too, checks that
every export after 2.0 is marked "Since <its version>" there (and no older
one is), and that the header's LVSUBFETCH_VERSION_* macros and the package
carry the newest node's version."""
import re
import subprocess
import sys

EXPORTS = {
    "LVSUBFETCH_1.0": """
        data download error_name fake_last_body fake_last_url fake_request_count
        file_size hash_opensubtitles hash_shooter host lang_count lang_iso6391
        lang_iso6392 lang_name lang_to_osdb last_error last_http_code
        provider_http_code provider_status result_count result_ext
        result_filename result_id result_language result_provider search
        search_by_title search_subhub set_fake_io set_host set_io shutdown
        status_name version""",
    "LVSUBFETCH_2.0": """
        arm_writes cloud_get_enabled cloud_set_enabled cloud_share
        fake_last_headers_json hash_http_url hash_opensubtitles_chunks
        hash_shooter_chunks lang_to_rest result_download_count
        result_hearing_impaired result_match_method result_rating_permille
        result_uploader results_json search_ex set_fake_http set_http_backend
        set_provider_api_key set_provider_credentials set_user_agent""",
    "LVSUBFETCH_2.1": """
        builtin_http cancel provider_message provider_name result_language_tag""",
    "LVSUBFETCH_2.2": """
        lang_tag result_fit set_interrupt set_outcome_callback was_cancelled""",
    "LVSUBFETCH_2.3": """
        sync_fit_bytes sync_fit_result sync_shift sync_video""",
}
# Each node and the one it inherits.
PARENTS = [
    ("LVSUBFETCH_2.0", "LVSUBFETCH_1.0"),
    ("LVSUBFETCH_2.1", "LVSUBFETCH_2.0"),
    ("LVSUBFETCH_2.2", "LVSUBFETCH_2.1"),
    ("LVSUBFETCH_2.3", "LVSUBFETCH_2.2"),
]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def check_header(header, package_version):
    """The errors of the header's since marks and version macros."""
    text = open(header, encoding="utf-8").read()
    errors = []
    for version, names in EXPORTS.items():
        since = version.removeprefix("LVSUBFETCH_")
        for n in names.split():
            decl = re.search(rf"LVSUBFETCH_API[^;]*\blvsubfetch_{n}\(", text)
            if not decl:
                errors.append(f"not declared in the header: lvsubfetch_{n}")
                continue
            # The comment right above the declaration (none for one of a group).
            before = text[:decl.start()].rstrip()
            comment = before[before.rfind("/*"):] if before.endswith("*/") else ""
            marked = re.findall(r"Since (\d+\.\d+)\.", comment)
            if since in ("1.0", "2.0"):
                if marked:
                    errors.append(f"lvsubfetch_{n} of {since} is marked since {marked[0]}")
            elif since not in marked:
                errors.append(f"lvsubfetch_{n} is not marked \"Since {since}.\"")
    newest = list(EXPORTS)[-1].removeprefix("LVSUBFETCH_")
    macros = {k: re.search(rf"#define LVSUBFETCH_VERSION_{k} (\d+)", text) for k in ("MAJOR", "MINOR", "PATCH")}
    if not all(macros.values()):
        errors.append("the header lacks LVSUBFETCH_VERSION_MAJOR/MINOR/PATCH")
    else:
        major, minor, patch = (macros[k].group(1) for k in ("MAJOR", "MINOR", "PATCH"))
        if f"{major}.{minor}" != newest:
            errors.append(f"the header says {major}.{minor}, the newest node is {newest}")
        if f"{major}.{minor}.{patch}" != package_version:
            errors.append(f"the package says {package_version}, the header {major}.{minor}.{patch}")
    return errors


def main(path, header=None, package_version=None):
    expected = {f"lvsubfetch_{n}": v for v, names in EXPORTS.items() for n in names.split()}
    assert len(expected) == 69, len(expected)
    found = {}
    for line in run("readelf", "--dyn-syms", "-W", path).splitlines():
        f = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(f) < 8 or not f[0].endswith(":") or f[6] == "UND":
            continue
        if f[4] not in ("GLOBAL", "WEAK") or f[3] in ("SECTION", "FILE"):
            continue
        name, _, version = f[7].partition("@")
        if name in EXPORTS:
            continue
        found[name] = version.lstrip("@")
    errors = []
    for name, version in sorted(expected.items()):
        if name not in found:
            errors.append(f"missing: {name}")
        elif found[name] != version:
            errors.append(f"wrong version: {name}@{found[name]} (want {version})")
    for name in sorted(set(found) - set(expected)):
        errors.append(f"extra: {name}@{found[name]}")
    if "SONAME" in run("readelf", "-d", "-W", path):
        errors.append("the object has a soname")
    verdefs = run("readelf", "-V", "-W", path)
    for node, parent in PARENTS:
        if not re.search(rf"Name: {re.escape(node)}\s*\n\s*0x[0-9a-f]+: Parent 1: {re.escape(parent)}", verdefs):
            errors.append(f"{node} does not inherit {parent}")
    if not re.search(r"Name: libtavrin-lumenoplayer-subtitle-fetch\.so", verdefs):
        errors.append("version definitions are not based on the library name")
    if header:
        errors += check_header(header, package_version)
    for e in errors:
        print(e)
    print(f"{len(expected) - sum(e.startswith('missing') for e in errors)} of {len(expected)} exports present")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
