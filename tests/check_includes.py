#!/usr/bin/env python3
"""Checks the include graph of src/ against the floors of docs/architecture.md.

A unit is a header and its source (src/<folder>/<name>.h and .cpp). The check
fails on a cycle between units, on an include that the floors forbid, and on a
call of an export (lvsubfetch_...) outside src/exports/.
Usage: check_includes.py <src dir> | --self-test
"""
import os
import re
import sys
import tempfile

# Floors, lowest first: a unit includes units of its own floor or lower ones.
FLOORS = {'tavrin': 0, 'hash': 0, 'base': 1, 'transport': 2, 'providers': 3, 'search': 4,
          'exports': 5}
# Folders whose units know no other folder's.
SEALED = {'tavrin', 'hash'}
# The units of providers/ that are not a provider.
PROVIDER_KIT = {'providers/lvsf_provider', 'providers/lvsf_providers'}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Comments and string or character literals, which name exports without calling them.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
EXPORT_CALL = re.compile(r'\blvsubfetch_\w+\s*\(')


def export_calls(src):
    """Each file outside exports/ that calls an export, with the first call."""
    found = []
    for folder_path, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(folder_path, name)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            if not name.endswith(('.h', '.cpp')) or rel.startswith('exports/'):
                continue
            with open(path, encoding='utf-8') as f:
                call = EXPORT_CALL.search(NOT_CODE.sub(' ', f.read()))
            if call:
                found.append('%s: calls the export %s)' % (rel, call.group(0).replace(' ', '')))
    return sorted(found)


def units(src):
    """Each unit of src and the units its files include."""
    graph = {}
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            unit = os.path.splitext(os.path.relpath(path, src))[0].replace(os.sep, '/')
            with open(path, encoding='utf-8') as f:
                targets = INCLUDE.findall(f.read())
            edges = graph.setdefault(unit, set())
            for target in targets:
                if os.path.exists(os.path.join(src, target)):
                    edges.add(os.path.splitext(target)[0])
            edges.discard(unit)
    return graph


def folder(unit):
    return unit.split('/')[0] if '/' in unit else ''


def is_provider(unit):
    return folder(unit) == 'providers' and unit not in PROVIDER_KIT


def owner(unit):
    """The provider a reader belongs to: providers/lvsf_osdb_xmlrpc is osdb's."""
    name = unit.split('/')[-1]
    return '_'.join(name.split('_')[:2])


def forbidden(a, b):
    """Why unit a may not include unit b, or None."""
    fa, fb = folder(a), folder(b)
    if fa not in FLOORS:
        return 'unit outside the floors'
    if fb not in FLOORS:
        return 'includes a unit outside the floors'
    if fa in SEALED and fb != fa:
        return '%s/ knows no other folder' % fa
    if FLOORS[fb] > FLOORS[fa]:
        return 'includes a higher floor (%s/ over %s/)' % (fb, fa)
    if is_provider(a):
        if is_provider(b) and owner(b) != owner(a):
            return 'a provider includes another provider'
        if b == 'providers/lvsf_providers':
            return 'a provider includes the provider table'
    return None


def cycle(graph):
    """One include cycle as a list of units, or None."""
    state = {}
    stack = []

    def visit(u):
        state[u] = 1
        stack.append(u)
        for v in sorted(graph.get(u, ())):
            if state.get(v) == 1:
                return stack[stack.index(v):] + [v]
            if v not in state:
                found = visit(v)
                if found:
                    return found
        stack.pop()
        state[u] = 2
        return None

    for u in sorted(graph):
        if u not in state:
            found = visit(u)
            if found:
                return found
    return None


def check(src):
    """The problems of the tree at src, one line each."""
    graph = units(src)
    problems = []
    for a in sorted(graph):
        for b in sorted(graph[a]):
            why = forbidden(a, b)
            if why:
                problems.append('%s -> %s: %s' % (a, b, why))
        if not graph[a] and forbidden(a, a) == 'unit outside the floors':
            problems.append('%s: unit outside the floors' % a)
    loop = cycle(graph)
    if loop:
        problems.append('cycle: ' + ' -> '.join(loop))
    problems += export_calls(src)
    return problems, len(graph)


# The headers of the self-test's trees.
HEADERS = ('base/lvsf_a', 'base/lvsf_b', 'base/lvsf_util', 'transport/lvsf_http', 'hash/md5',
           'providers/lvsf_rest', 'providers/lvsf_stremio', 'providers/lvsf_osdb',
           'providers/lvsf_osdb_xmlrpc', 'providers/lvsf_provider', 'providers/lvsf_providers',
           'search/lvsf_search', 'search/lvsf_cloud', 'exports/exports_cloud')


def self_test():
    """The check on small trees, each holding one fault, or none."""
    trees = [
        ({}, None),
        ({'base/lvsf_a.cpp': 'base/lvsf_b.h', 'base/lvsf_b.cpp': 'base/lvsf_a.h'}, 'cycle'),
        ({'base/lvsf_a.cpp': 'transport/lvsf_http.h'}, 'higher floor'),
        ({'hash/md5.cpp': 'base/lvsf_util.h'}, 'knows no other folder'),
        ({'providers/lvsf_rest.cpp': 'providers/lvsf_stremio.h'}, 'another provider'),
        ({'providers/lvsf_osdb.cpp': 'providers/lvsf_osdb_xmlrpc.h'}, None),
        ({'providers/lvsf_rest.cpp': 'providers/lvsf_providers.h'}, 'provider table'),
        ({'providers/lvsf_rest.cpp': 'search/lvsf_search.h'}, 'higher floor'),
        ({'transport/lvsf_http.cpp': 'providers/lvsf_provider.h'}, 'higher floor'),
        ({'search/lvsf_cloud.cpp': 'exports/exports_cloud.h'}, 'higher floor'),
        ({'lvsf_core.cpp': 'base/lvsf_util.h'}, 'outside the floors'),
        ({'search/lvsf_cloud.cpp': 'providers/lvsf_providers.h',
          'search/lvsf_cloud.h': '-int a = lvsubfetch_download (0);'}, 'calls the export'),
        ({'search/lvsf_cloud.cpp': '-// lvsubfetch_download(0)\nconst char *m = "lvsubfetch_x()";'},
         None),
        ({'exports/exports_cloud.cpp': '-int a = lvsubfetch_download(0);'}, None),
    ]
    failed = 0
    for includes, fault in trees:
        with tempfile.TemporaryDirectory() as src:
            for path in HEADERS:
                os.makedirs(os.path.join(src, os.path.dirname(path)), exist_ok=True)
                open(os.path.join(src, path + '.h'), 'w').close()
            for path, target in includes.items():
                # A text starting with "-" is the file's code, else the header it includes.
                with open(os.path.join(src, path), 'w') as f:
                    f.write(target[1:] + '\n' if target.startswith('-') else '#include "%s"\n' % target)
            problems, _ = check(src)
            found = '; '.join(problems)
            if (fault is None) != (not problems) or (fault and fault not in found):
                print('self-test: %s expected %s, found %s' % (includes, fault, found or 'none'))
                failed = 1
    return failed


def main():
    if sys.argv[1] == '--self-test':
        return self_test()
    problems, count = check(sys.argv[1])
    for p in problems:
        print(p)
    if problems:
        return 1
    print('%d units, no cycle, every include allowed' % count)
    return 0


if __name__ == '__main__':
    sys.exit(main())
