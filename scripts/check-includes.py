#!/usr/bin/env python3
"""Checks the project includes of base/, renderer/ and standalone/ against the layer table of
ARCHITECTURE.md ("Include directions"), which is the whole truth: no include is excused here.

Layers (the default): a file may include files of its own layer and of the layers below it, never
of a layer above. The entries of renderer/ are its top folders, so that no top folder holds parts of
two layers.

Cycles (--cycles): the top folders of renderer/ are the nodes, whatever the table says; an include
from a file of one top folder to a file of another is an edge. Any cycle fails, printed with one
include of the sources for each of its edges. Folders of one layer may include each other, so this
is what keeps them apart, and what a reader of renderer/ sees: its folders in one order.

Usage: check-includes.py [--cycles] [repository root]   (exit status 0 when the check holds)
"""

import collections
import pathlib
import re
import sys

SOURCE_FOLDERS = ("base", "renderer", "standalone")
# The folders whose top folders are the layer entries and must not include each other in a cycle.
CYCLE_FOLDERS = ("renderer",)
INCLUDE = re.compile(r'^\s*#\s*include\s*"((?:base|renderer|standalone)/[^"]+)"')


def read_layers(architecture):
    """The layers of the "layers" block, top first: a list of lists of path prefixes."""
    text = architecture.read_text(encoding="utf-8")
    match = re.search(r"^```layers\n(.*?)^```", text, re.MULTILINE | re.DOTALL)
    if not match:
        sys.exit(f"{architecture}: no ```layers block")
    layers = []
    for line in match.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            layers.append(line.split())
    return layers


def layer_table(layers):
    """Path prefix -> layer height (0 for the lowest layer)."""
    table = {}
    for index, prefixes in enumerate(layers):
        for prefix in prefixes:
            if prefix in table:
                sys.exit(f"ARCHITECTURE.md: {prefix} is in two layers")
            table[prefix] = len(layers) - 1 - index
    return table


def entry_of(path, table):
    """The most specific entry of the table that holds the path: its nearest folder that is an
    entry. None when no entry does."""
    parts = path.split("/")
    for length in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:length])
        if folder in table:
            return folder
    return None


def layer_of(path, table):
    """The layer of the entry that names the path, or None."""
    entry = entry_of(path, table)
    return None if entry is None else table[entry]


def includes(root, folders):
    """Every project include of the sources under the folders: (file, line number, included file)."""
    for folder in folders:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            source = file.relative_to(root).as_posix()
            for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match:
                    yield source, number, match.group(1)


def top_folder(path):
    """The top folder of CYCLE_FOLDERS that holds the path ("renderer/gi" for
    "renderer/gi/vpl/Vpl.h"), or None for a path outside them or directly in one of them."""
    parts = path.split("/")
    if len(parts) < 3 or parts[0] not in CYCLE_FOLDERS:
        return None
    return "/".join(parts[:2])


def check_entries(root, table):
    """Entries that are no folder of the repository: a moved or deleted folder is not silently
    ignored, and no single file is pinned into a layer other than its folder's. In CYCLE_FOLDERS an
    entry is a top folder, never a folder inside one."""
    problems = []
    for entry in sorted(table):
        if (root / entry).is_file():
            problems.append(f"ARCHITECTURE.md: the layer entry {entry} is a file; entries are folders")
        elif not (root / entry).is_dir():
            problems.append(f"ARCHITECTURE.md: the layer entry {entry} names no folder of the repository")
        elif entry.split("/")[0] in CYCLE_FOLDERS and len(entry.split("/")) > 2:
            problems.append(f"ARCHITECTURE.md: the layer entry {entry} is inside {top_folder(entry + '/')}; "
                            f"the entries of {entry.split('/')[0]}/ are its top folders")
    return problems


def check_layers(root, table):
    """The includes against the layers, one problem a line."""
    problems = check_entries(root, table)
    for folder in SOURCE_FOLDERS:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix in (".h", ".cpp") and layer_of(file.relative_to(root).as_posix(), table) is None:
                problems.append(f"{file.relative_to(root).as_posix()}: in no layer; "
                                "add its folder to the layers of ARCHITECTURE.md")
    for source, number, target in includes(root, SOURCE_FOLDERS):
        source_layer = layer_of(source, table)
        target_layer = layer_of(target, table)
        if source_layer is None or target_layer is None or target_layer <= source_layer:
            continue
        problems.append(f"{source}:{number}: includes {target}, which is in a layer above it")
    return problems


def folder_graph(root):
    """Top folder -> {included top folder: the first include that makes the edge}, over the top
    folders of CYCLE_FOLDERS."""
    graph = collections.defaultdict(dict)
    for source, number, target in includes(root, CYCLE_FOLDERS):
        source_folder = top_folder(source)
        target_folder = top_folder(target)
        if source_folder is None or target_folder is None or source_folder == target_folder:
            continue
        graph[source_folder].setdefault(target_folder, f"{source}:{number} includes {target}")
    return graph


def strongly_connected(graph):
    """The strongly connected components of the graph with more than one node (Tarjan's algorithm,
    iterative), each sorted."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    nodes = sorted(set(graph) | {target for targets in graph.values() for target in targets})
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            pushed = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph.get(successor, {})))))
                    pushed = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if pushed:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    return components


def shortest_cycle(graph, component):
    """A shortest cycle through the component's first node, inside the component: its nodes in
    order, the first one not repeated."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        for successor in sorted(graph.get(node, {})):
            if successor not in members:
                continue
            if successor == start:
                cycle = [node]
                while previous[cycle[-1]] is not None:
                    cycle.append(previous[cycle[-1]])
                return list(reversed(cycle))
            if successor not in previous:
                previous[successor] = node
                queue.append(successor)
    return [start]


def check_cycles(root):
    """The cycles between top folders, one problem a cycle with one include per edge."""
    graph = folder_graph(root)
    problems = []
    for component in strongly_connected(graph):
        cycle = shortest_cycle(graph, component)
        lines = [f"cycle between {len(component)} folders: {' '.join(component)}; for example:"]
        for position, node in enumerate(cycle):
            successor = cycle[(position + 1) % len(cycle)]
            lines.append(f"  {node} -> {successor}: {graph[node][successor]}")
        problems.append("\n".join(lines))
    return problems


def main():
    arguments = sys.argv[1:]
    cycles = "--cycles" in arguments
    arguments = [argument for argument in arguments if argument != "--cycles"]
    root = pathlib.Path(arguments[0] if arguments else pathlib.Path(__file__).resolve().parent.parent)
    problems = check_cycles(root) if cycles else check_layers(root, layer_table(read_layers(root / "ARCHITECTURE.md")))
    for problem in problems:
        print(problem)
    if problems:
        kind = "include cycle(s)" if cycles else "include problem(s)"
        print(f"{len(problems)} {kind}; the layers are in ARCHITECTURE.md, \"Include directions\"")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
