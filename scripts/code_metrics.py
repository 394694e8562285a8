#!/usr/bin/env python3
"""Shape figures of the source tree: long functions, calls passing several
bare integer literals, header externs, namespace-scope mutable variables,
windows building their own shell, and include cycles between folders.

  scripts/code_metrics.py [SRC_DIR] [--list]
"""
import os
import re
import sys
from collections import defaultdict

LONG = 150
LITERALS = 3
# Calls whose literals are coordinates, sizes, colours or print widths, not
# modes: the toolkit's and Xlib's own, and the widget, drawing and format
# helpers built on them.
NOT_MODES = re.compile(r'^(X\w*|_mm\w*|_MM\w*|create_option_menu|create_readonly_text_at|readonly_text|'
                       r'scale_at|make_scale|arrow_at|make_area|framed_area|line|ruler_set_segment|'
                       r'double_to_fixed_str|float_to_fixed_str|padded_int_to_str|alloc_color_gc|alloc_rgb_pixel|'
                       r'alloc_rgb|checked_create_pixmap|draw_device_icon|build_position_menu|create_shell|'
                       r'create_frequency_digits|place_readout_tag|spectro_layout_panes)$')


def strip(text):
    """Comments and string/char literals blanked, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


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


def layer(path):
    """The layer a source belongs to, as the build's dependency check sees it."""
    top, name = folder(path), os.path.basename(path)
    if top in ('dsp', 'app'):
        return top
    if top == 'display' or re.search(r'_windows?(_[a-z_]+)?\.(h|cpp)$|_widgets\.(h|cpp)$', name):
        return 'views'
    return {'core': 'core', 'engine': 'engine', 'files': 'models', 'audio': 'sound',
            'analysis': 'models'}.get(top, top)


def part(path):
    """Folder, with the window files of a model folder apart from its models."""
    top = folder(path)
    return f'{top} windows' if layer(path) == 'views' and top != 'display' else top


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


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    listing = '--list' in sys.argv
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
    files = dict(sources(src))
    long_functions, literal_hits, externs, globals_, own_shells = [], [], 0, 0, []
    module_edges, folder_edges = defaultdict(set), defaultdict(set)
    layer_edges, part_edges = defaultdict(set), defaultdict(set)
    for path, text in files.items():
        module = path.rsplit('.', 1)[0]
        for inc in re.findall(r'#\s*include\s+""', text):
            pass
        raw = open(os.path.join(src, path), encoding='utf-8', errors='replace').read()
        for inc in re.findall(r'#\s*include\s+"([^"]+)"', raw):
            if inc in files:
                target = inc.rsplit('.', 1)[0]
                if target != module:
                    module_edges[module].add(target)
                if folder(inc) != folder(path):
                    folder_edges[folder(path)].add(folder(inc))
                if layer(inc) != layer(path):
                    layer_edges[layer(path)].add(layer(inc))
                if part(inc) != part(path):
                    part_edges[part(path)].add(part(inc))
        if path.endswith('.cpp'):
            for name, line, n in functions(text):
                if n > LONG:
                    long_functions.append((n, f'{path}:{line} {name}'))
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
    comps = cycles(module_edges)
    largest = max(comps, key=len) if comps else []
    cross = {folder(m) for m in largest}
    folder_cycles = cycles(folder_edges)
    print(f'modules in the largest include cycle: {len(largest)} (folders: {", ".join(sorted(cross)) or "none"})')
    print(f'  its layers: {", ".join(sorted({layer(m + ".h") for m in largest}, key=LAYERS.index)) or "none"}')
    print(f'folder include cycles: {[c for c in folder_cycles] or "none"}')
    print(f'  counting window files apart from their folders\' models: {cycles(part_edges) or "none"}')
    print(f'layer include cycles: {cycles(layer_edges) or "none"}')
    print(f'externs in headers: {externs}')
    print(f'mutable namespace-scope variables (approx.): {globals_}')
    print(f'files building their own shell: {len(own_shells)}')
    print(f'functions over {LONG} lines: {len(long_functions)}')
    print(f'calls with {LITERALS}+ bare integer literals as modes: {len(literal_hits)}')
    if listing:
        for n, where in sorted(long_functions, reverse=True):
            print(f'  long {n} {where}')
        for where in literal_hits:
            print(f'  literals {where}')
        for p in own_shells:
            print(f'  shell {p}')
        if largest:
            print('  cycle ' + ' '.join(largest))


if __name__ == '__main__':
    main()
