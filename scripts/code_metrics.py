#!/usr/bin/env python3
"""Shape figures of the source tree: long functions, calls passing several
bare integer literals, header externs, namespace-scope mutable variables,
windows building their own shell, include cycles between folders, and
includes of a project header from which the including file uses no name.

  scripts/code_metrics.py [SRC_DIR] [--list]
  scripts/code_metrics.py [SRC_DIR] --check

--check prints each function over LONG lines and each include cycle of
more than CYCLE modules, and fails when there is one (the build runs it).
"""
import os
import re
import sys
from collections import defaultdict

LONG = 150
CYCLE = 10
LITERALS = 3
# Calls whose literals are coordinates, sizes, colours or print widths, not
# modes: the toolkit's and Xlib's own, and the widget, drawing and format
# helpers built on them.
NOT_MODES = re.compile(r'^(X\w*|_mm\w*|_MM\w*|create_option_menu|create_readonly_text_at|readonly_text|'
                       r'scale_at|make_scale|arrow_at|make_area|framed_area|line|ruler_set_segment|'
                       r'double_to_fixed_str|float_to_fixed_str|padded_int_to_str|alloc_color_gc|alloc_rgb_pixel|'
                       r'alloc_rgb|checked_create_pixmap|draw_device_icon|build_position_menu|create_shell|'
                       r'create_frequency_digits|place_readout_tag|spectro_layout_panes)$')


_LEXEMES = re.compile(r'//[^\n]*|/\*[\s\S]*?(?:\*/|\Z)|"(?:\\[\s\S]|[^"\\])*(?:"|\\?\Z)|'
                      r"'(?:\\[\s\S]|[^'\\])*(?:'|\\?\Z)")


def _blank(m):
    t = m.group()
    if t.startswith('//'):
        return ''
    if t.startswith('/*'):
        return '\n' * t.count('\n')
    return t[0] * 2


def strip(text):
    """Comments and string/char literals blanked, line breaks kept."""
    return _LEXEMES.sub(_blank, text)


def sources(src):
    for d, _, fs in os.walk(src):
        for f in sorted(fs):
            if f.endswith(('.cpp', '.h')):
                p = os.path.join(d, f)
                yield os.path.relpath(p, src), strip(open(p, encoding='utf-8', errors='replace').read())


def functions(text):
    """(name, first line, lines) of every function body outside a class."""
    found, depth, scopes = [], 0, []
    i = 0
    for m in re.finditer(r'[{}]', text):
        if m.group() == '{':
            head = text[max(0, text.rfind(';', 0, m.start()), text.rfind('}', 0, m.start()),
                            text.rfind('{', 0, m.start())) + 1:m.start()]
            kind = 'block'
            if re.search(r'\bnamespace\b[^()]*$', head) or re.search(r'extern\s+""\s*$', head):
                kind = 'namespace'
            elif re.search(r'\b(struct|class|union|enum)\b[^()]*$', head):
                kind = 'class'
            elif re.search(r'\)\s*(const|noexcept|override|final|->[^{]*|\s)*$', head) and \
                    all(s == 'namespace' for s in scopes) and not re.search(r'=\s*[^=]*$', head):
                kind = 'function'
            scopes.append(kind)
            if kind == 'function':
                name = re.findall(r'([~\w:]+)\s*\(', head)
                found.append([name[0] if name else '?', text.count('\n', 0, m.start()) + 1
                              - head.strip().count('\n'), m.start()])
        else:
            if not scopes:
                continue
            kind = scopes.pop()
            if kind == 'function' and all(s == 'namespace' for s in scopes):
                f = found[-1]
                if len(f) == 3:
                    f.append(text.count('\n', 0, m.start()) + 1 - f[1] + 1)
    return [(f[0], f[1], f[3]) for f in found if len(f) == 4]


def literal_calls(text):
    """Calls (not declarations) with LITERALS or more bare integer literal arguments."""
    hits = []
    for m in re.finditer(r'\b([A-Za-z_]\w*)\s*\(', text):
        if NOT_MODES.match(m.group(1)) or m.group(1) in ('if', 'while', 'for', 'switch', 'return', 'sizeof', 'static_cast', 'decltype',
                          'alignas', 'defined'):
            continue
        depth, j, args, cur = 1, m.end(), [], ''
        while j < len(text) and depth:
            c = text[j]
            if c in '([{':
                depth += 1
            elif c in ')]}':
                depth -= 1
            if depth == 1 and c == ',':
                args.append(cur)
                cur = ''
            elif depth:
                cur += c
            j += 1
        args.append(cur)
        n = sum(1 for a in args if re.fullmatch(r'\s*-?\s*(0x[0-9a-fA-F]+|\d+)[uUlL]*\s*', a))
        if n >= LITERALS:
            hits.append((m.group(1), text.count('\n', 0, m.start()) + 1))
    return hits


def folder(path):
    return path.split('/')[0] if '/' in path else '.'


LAYERS = ['dsp', 'core', 'engine', 'models', 'sound', 'views', 'app']
# The layer of each top folder; every file of src/views is a view.
FOLDER_LAYERS = {'dsp': 'dsp', 'core': 'core', 'engine': 'engine', 'files': 'models', 'analysis': 'models',
                 'audio': 'sound', 'views': 'views', 'display': 'views', 'app': 'app'}


def layer(path):
    """The layer a source belongs to, from its folder alone."""
    return FOLDER_LAYERS.get(folder(path), folder(path))


def part(path):
    """Folder, with each subfolder of the views apart."""
    parts = path.split('/')
    return '/'.join(parts[:2]) if parts[0] == 'views' and len(parts) > 2 else folder(path)


KEYWORDS = set('''alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class concept
const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default delete do
double dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable
namespace new noexcept nullptr operator private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw true try typedef
typeid typename union unsigned using virtual void volatile wchar_t while final override std'''.split())


def _last_name(text):
    names = [n for n in re.findall(r'[A-Za-z_]\w*', text) if n not in KEYWORDS]
    return names[-1] if names else None


def _split_top(text, sep=','):
    out, depth, cur = [], 0, ''
    for c in text:
        if c in '([{<':
            depth += 1
        elif c in ')]}>':
            depth -= 1
        if c == sep and depth == 0:
            out.append(cur)
            cur = ''
        else:
            cur += c
    return out + [cur]


def _statement_names(stmt):
    """Names a namespace-scope statement (without its ';') declares."""
    s = re.sub(r'\[\[.*?\]\]|__attribute__\s*\(\(.*?\)\)', ' ', stmt).strip()
    s = re.sub(r'^template\s*<.*?>\s*(?=[A-Za-z_])', '', s, flags=re.S)
    if not s or re.match(r'(using\s+namespace|static_assert|friend)\b', s):
        return []
    m = re.match(r'using\s+(\w+)\s*=', s) or re.match(r'namespace\s+(\w+)\s*=', s)
    if m:
        return [m.group(1)]
    m = re.match(r'using\s+[\w:]*::(\w+)$', s)
    if m:
        return [m.group(1)]
    m = re.match(r'(?:typedef\s+)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)\s*(?::[^=(]*)?$', s)
    if m:
        return [m.group(1)]
    if s.startswith('typedef'):
        m = re.search(r'\(\s*\*\s*(\w+)\s*\)', s)
        return [m.group(1)] if m else [n for n in [_last_name(s)] if n]
    head = s.split('=')[0]
    m = re.search(r'\(\s*\*\s*(\w+)\s*\)\s*\(', head)
    if m:
        return [m.group(1)]
    if '(' in head:
        m = re.search(r'(?:operator\s*\S+|~?[A-Za-z_]\w*)\s*\(', head)
        name = re.match(r'~?(\w+)', m.group()).group(1) if m else None
        return [name] if name and name not in KEYWORDS else []
    names = []
    for declarator in _split_top(s):
        d = re.split(r'[=\[{]', declarator)[0]
        n = _last_name(d)
        if n:
            names.append(n)
    return names


def declared_names(text):
    """Names a header declares at namespace scope: functions, types, enums
    and their enumerators, variables and constants, aliases, templates and
    macros. text is comment- and string-stripped."""
    names = set(re.findall(r'^\s*#\s*define\s+(\w+)', text, re.M))
    text = re.sub(r'^\s*#.*?(?<!\\)$', '', text, flags=re.M | re.S)
    scopes, buf, i, n = [], '', 0, len(text)
    while i < n:
        c = text[i]
        if scopes and scopes[-1] != 'namespace':
            # Inside a body: skip to its end, collecting enumerators.
            depth, j = 1, i
            while j < n and depth:
                depth += {'{': 1, '}': -1}.get(text[j], 0)
                j += 1
            body = text[i:j - 1]
            kind = scopes.pop()
            if kind == 'enum':
                for e in _split_top(body):
                    m = re.match(r'\s*([A-Za-z_]\w*)', e)
                    if m:
                        names.add(m.group(1))
            i = j
            buf = buf + ' {} ' if kind in ('class', 'enum', 'init') else ''
            continue
        if c == '{':
            head = buf.strip()
            if re.search(r'(^|\s)namespace(\s+[\w:]+)?\s*$', head) or re.match(r'extern\s*""$', head):
                m = re.search(r'namespace\s+(\w+)', head)
                if m:
                    names.add(m.group(1))
                scopes.append('namespace')
                buf = ''
            elif re.search(r'\benum\b', head) and '(' not in head:
                m = re.search(r'\benum(?:\s+class|\s+struct)?\s+(\w+)', head)
                if m:
                    names.add(m.group(1))
                scopes.append('enum')
            elif re.search(r'\b(struct|class|union)\b', head) and '(' not in head.split('=')[0] \
                    and '=' not in head:
                m = re.search(r'\b(?:struct|class|union)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::[^{]*)?$', head)
                if m and m.group(1) not in KEYWORDS:
                    names.add(m.group(1))
                scopes.append('class')
            elif '=' in head or not head.endswith(')') and not re.search(r'\)\s*(const|noexcept|override|->.*)?\s*$', head):
                names.update(_statement_names(head))
                scopes.append('init')
            else:
                names.update(_statement_names(head))
                scopes.append('function')
                buf = ''
            i += 1
            continue
        if c == '}':
            if scopes:
                scopes.pop()
            buf = ''
        elif c == ';':
            stmt = re.sub(r'\{\}', ' ', buf)
            if '{}' in buf:
                # The declarators after a class or enum body.
                names.update(n for n in re.findall(r'\w+', buf.rsplit('{}', 1)[1]) if n not in KEYWORDS)
            else:
                names.update(_statement_names(stmt))
            buf = ''
        else:
            buf += c
        i += 1
    names.discard(None)
    return names


def used_names(text):
    """Identifiers a stripped file names, members (after . or ->) and the
    include lines left out."""
    text = re.sub(r'^\s*#\s*include.*$', '', text, flags=re.M)
    text = re.sub(r'(\.|->)\s*[A-Za-z_]\w*', ' ', text)
    return set(re.findall(r'[A-Za-z_]\w*', text))


def project_includes(src, path, raw):
    """(line number, text, header path relative to src) of the quoted
    includes of a file that name a header of src (beside it, then src/)."""
    out = []
    base = os.path.dirname(path)
    for k, line in enumerate(raw.split('\n')):
        m = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
        if not m:
            continue
        for candidate in (os.path.normpath(os.path.join(base, m.group(1))), os.path.normpath(m.group(1))):
            if os.path.isfile(os.path.join(src, candidate)):
                out.append((k, m.group(1), candidate))
                break
    return out


def unused_includes(src, files=None):
    """(file, included text, header) for each include of a project header
    from which the file uses no declared name. A source's own header counts
    as used."""
    files = files if files is not None else dict(sources(src))
    declared, found = {}, []
    for path, text in sorted(files.items()):
        raw = open(os.path.join(src, path), encoding='utf-8', errors='replace').read()
        uses = None
        for _, inc, header in project_includes(src, path, raw):
            if header.rsplit('.', 1)[0] == path.rsplit('.', 1)[0]:
                continue
            if header not in declared:
                declared[header] = declared_names(files.get(header) or
                                                  strip(open(os.path.join(src, header)).read()))
            uses = used_names(text) if uses is None else uses
            if not declared[header] & uses:
                found.append((path, inc, header))
    return found


def cycles(edges):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]
    nodes = set(edges) | {b for bs in edges.values() for b in bs}

    def visit(v):
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]; counter[0] += 1; stack.append(v); on.add(v)
        while work:
            node, it = work[-1]
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]; counter[0] += 1; stack.append(w); on.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    break
                if w in on:
                    low[node] = min(low[node], index[w])
            else:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    comp = []
                    while True:
                        w = stack.pop(); on.discard(w); comp.append(w)
                        if w == node:
                            break
                    if len(comp) > 1:
                        out.append(sorted(comp))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def long_functions(files):
    """(lines, path, first line, name) of each function of a source over
    LONG lines, longest first."""
    found = [(n, path, line, name) for path, text in files.items() if path.endswith('.cpp')
             for name, line, n in functions(text) if n > LONG]
    return sorted(found, reverse=True)


def module_edges(includes, files):
    """Module (a path without its extension, so a source and its header are
    one) -> the other modules whose files it includes, from each file's
    included headers."""
    edges = defaultdict(set)
    for path, incs in includes.items():
        module = path.rsplit('.', 1)[0]
        for inc in incs:
            target = inc.rsplit('.', 1)[0]
            if inc in files and target != module:
                edges[module].add(target)
    return edges


def check(src):
    """The build's check: 1 and a line for each fault, else 0. Paths are
    named from the folder above src (src/core/x.cpp)."""
    files = dict(sources(src))
    includes = {path: [inc for _, _, inc in project_includes(
        src, path, open(os.path.join(src, path), encoding='utf-8', errors='replace').read())] for path in files}
    top = os.path.basename(os.path.normpath(src))
    faults = [f'{top}/{path}:{line}: {name} is {n} lines long, more than {LONG}'
              for n, path, line, name in long_functions(files)]
    for comp in sorted(cycles(module_edges(includes, files)), key=len, reverse=True):
        if len(comp) > CYCLE:
            faults.append(f'an include cycle of {len(comp)} modules, more than {CYCLE}: ' +
                          ' '.join(f'{top}/{m}' for m in comp))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    listing = '--list' in sys.argv
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
    if '--check' in sys.argv:
        return check(src)
    files = dict(sources(src))
    literal_hits, externs, globals_, own_shells = [], 0, 0, []
    folder_edges = defaultdict(set)
    layer_edges, part_edges = defaultdict(set), defaultdict(set)
    includers = defaultdict(set)
    for path, text in files.items():
        raw = open(os.path.join(src, path), encoding='utf-8', errors='replace').read()
        for _, _, inc in project_includes(src, path, raw):
            includers[path].add(inc)
            if inc in files:
                if folder(inc) != folder(path):
                    folder_edges[folder(path)].add(folder(inc))
                if layer(inc) != layer(path):
                    layer_edges[layer(path)].add(layer(inc))
                if part(inc) != part(path):
                    part_edges[part(path)].add(part(inc))
        if path.endswith('.cpp'):
            literal_hits += [f'{path}:{line} {name}' for name, line in literal_calls(text)]
            if re.search(r'XtCreatePopupShell|XtAppCreateShell|XtVaCreatePopupShell|XtVaAppCreateShell|'
                         r'XmCreateDialogShell|create_shell\s*\(', text) and \
                    not re.search(r'(window_frame|shells)\.cpp$', path):
                own_shells.append(path)
        if path.endswith('.h'):
            externs += len(re.findall(r'^\s*extern\s+(?!"C")', text, re.M))
        # Mutable namespace-scope variables: top-level (or namespace) declarations
        # with an initialiser or a plain type, not const/constexpr, not functions.
        depth_text, depth, scopes = [], 0, []
        for line in text.split('\n'):
            if not scopes or all(s == 'n' for s in scopes):
                s = line.strip()
                if re.match(r'^(static\s+|inline\s+|thread_local\s+)*(std::)?[\w:<>,\s\*&]+\s+\**[\w]+'
                            r'(\[[^\]]*\])*\s*(=[^;]*|\{[^;]*\})?;$', s) and \
                        not re.match(r'^(extern|using|typedef|return|const\b|constexpr|static\s+const|'
                                     r'static\s+constexpr|inline\s+constexpr|friend|class|struct|enum|'
                                     r'namespace|template|#)', s) and '(' not in s.split('=')[0]:
                    globals_ += 1
            for c in line:
                if c == '{':
                    scopes.append('n' if re.search(r'\bnamespace\b', line) else 'x')
                elif c == '}' and scopes:
                    scopes.pop()
    long_ones = long_functions(files)
    comps = cycles(module_edges(includers, files))
    largest = max(comps, key=len) if comps else []
    cross = {folder(m) for m in largest}
    folder_cycles = cycles(folder_edges)
    linked = {frozenset((a, b)) for a, bs in folder_edges.items() for b in bs}
    tops = {folder(p) for p in files}
    print(f'modules in the largest include cycle: {len(largest)} (folders: {", ".join(sorted(cross)) or "none"})')
    print(f'  its layers: {", ".join(sorted({layer(m + ".h") for m in largest}, key=LAYERS.index)) or "none"}')
    print(f'folders including each other: {sum(len(c) for c in folder_cycles)} '
          f'{[c for c in folder_cycles] or ""}'.rstrip())
    print(f'  linked folder pairs: {len(linked)} of {len(tops) * (len(tops) - 1) // 2}')
    print(f'  counting each views subfolder apart: {cycles(part_edges) or "none"}')
    print(f'layer include cycles: {cycles(layer_edges) or "none"}')
    state = 'core/state.h'
    print(f'{state}: {"included by " + str(sum(1 for p in files if state in includers.get(p, ()))) + " files" if state in files else "gone"}')
    unused = unused_includes(src, files)
    print(f'includes of a project header from which the file uses no name: {len(unused)}')
    print(f'externs in headers: {externs}')
    print(f'mutable namespace-scope variables (approx.): {globals_}')
    print(f'files building their own shell: {len(own_shells)}')
    print(f'functions over {LONG} lines: {len(long_ones)}')
    print(f'calls with {LITERALS}+ bare integer literals as modes: {len(literal_hits)}')
    if listing:
        for n, path, line, name in long_ones:
            print(f'  long {n} {path}:{line} {name}')
        for where in literal_hits:
            print(f'  literals {where}')
        for p in own_shells:
            print(f'  shell {p}')
        if largest:
            print('  cycle ' + ' '.join(largest))
        for path, inc, _ in unused:
            print(f'  unused {path}: "{inc}"')


if __name__ == '__main__':
    sys.exit(main())
