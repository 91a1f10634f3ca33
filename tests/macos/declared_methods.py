#!/usr/bin/env python3
"""Reads clang's text AST dump (-Xclang -ast-dump) of an Objective-C++ file on standard input
and checks that every method of its @implementations is declared by the class, a superclass
or a protocol one of them adopts. AppKit and WebKit call delegate methods by selector, so a
misspelt or mistyped-by-name optional method compiles without a word and is never called.
Arguments: the number of @implementations the file has (so that a dump this script no longer
reads fails rather than passes), then the paths whose implementations are checked. Exit status
1 when a method is declared nowhere or the implementations found are not that many."""
import re
import sys
from collections import defaultdict

# A node: its depth is the length of the tree drawing before it (two characters a level).
NODE = re.compile(r"^([| `]*)[|`]-(.*)$")
TOP = re.compile(r"^(ObjC\w+Decl) 0x[0-9a-f]+ (?:prev 0x[0-9a-f]+ )?<([^>]*)>.*?(?: (\w+))?$")
REF = re.compile(r"^(super )?(ObjCInterface|ObjCProtocol|ObjCCategory) 0x[0-9a-f]+ '(\w+)'")
METHOD = re.compile(r"^ObjCMethodDecl 0x[0-9a-f]+ <[^>]*> \S+ (implicit )?([-+]) ([\w:]+) '")
CONTAINERS = ("ObjCInterfaceDecl", "ObjCProtocolDecl", "ObjCCategoryDecl",
              "ObjCImplementationDecl", "ObjCCategoryImplDecl")
FILE = re.compile(r"([^<>,:\s]+\.(?:mm|m|h|cc)):\d+:\d+")


class Container:
    def __init__(self):
        self.supers = set()
        self.protocols = set()
        self.methods = set()


def main():
    expected = int(sys.argv[1])
    checked_paths = sys.argv[2:]
    classes = defaultdict(Container)
    protocols = defaultdict(Container)
    implementations = []  # (class name, file, [(selector, implicit)])
    current = None
    container_depth = 0
    current_file = ""
    for line in sys.stdin:
        line = line.rstrip("\n")
        # The dump names a file only where it changes from the location printed before.
        files = FILE.findall(line)
        node = NODE.match(line)
        if not node:
            continue
        depth = len(node.group(1)) // 2
        text = node.group(2)
        top = TOP.match(text)
        if top and top.group(1) not in CONTAINERS:
            top = None
        if files and not top:
            current_file = files[-1]
        if top:
            kind, where, name = top.groups()
            here = FILE.findall(where)
            start_file = here[0] if here else current_file
            if files:
                current_file = files[-1]
            current = None
            container_depth = depth
            if kind == "ObjCInterfaceDecl":
                current = ("class", classes[name], name)
            elif kind == "ObjCProtocolDecl":
                current = ("protocol", protocols[name], name)
            elif kind == "ObjCCategoryDecl":
                current = ("category", None, None)
            elif kind in ("ObjCImplementationDecl", "ObjCCategoryImplDecl"):
                entry = [None, start_file, []]
                implementations.append(entry)
                current = ("implementation", entry, name if kind == "ObjCImplementationDecl" else None)
                if entry[0] is None and current[2]:
                    entry[0] = current[2]
            continue
        if current is None:
            continue
        if depth <= container_depth:
            current = None
            continue
        if depth != container_depth + 1:
            continue
        kind, target, name = current
        ref = REF.match(text)
        if ref:
            is_super, ref_kind, ref_name = ref.groups()
            if kind == "category" and ref_kind == "ObjCInterface":
                current = ("class", classes[ref_name], ref_name)
            elif kind == "implementation":
                if ref_kind == "ObjCInterface":
                    target[0] = ref_name
            elif ref_kind == "ObjCProtocol":
                target.protocols.add(ref_name)
            elif is_super and ref_kind == "ObjCInterface":
                target.supers.add(ref_name)
            continue
        method = METHOD.match(text)
        if method:
            implicit, sign, selector = method.groups()
            if kind == "implementation":
                if not implicit:
                    target[2].append(sign + selector)
            elif target is not None:
                target.methods.add(sign + selector)

    def protocol_methods(name, seen):
        if name in seen:
            return set()
        seen.add(name)
        proto = protocols.get(name)
        if proto is None:
            return set()
        found = set(proto.methods)
        for inherited in proto.protocols:
            found |= protocol_methods(inherited, seen)
        return found

    def declared(name, seen):
        if name in seen:
            return set()
        seen.add(name)
        cls = classes.get(name)
        if cls is None:
            return set()
        found = set(cls.methods)
        for proto in cls.protocols:
            found |= protocol_methods(proto, set())
        for parent in cls.supers:
            found |= declared(parent, seen)
        return found

    failures = 0
    checked = 0
    found = 0
    for class_name, path, methods in implementations:
        if not any(path.startswith(prefix) for prefix in checked_paths):
            continue
        found += 1
        known = declared(class_name, set())
        for method in methods:
            checked += 1
            if method not in known:
                failures += 1
                print(f"{path}: {class_name} implements {method[0]}[{class_name} {method[1:]}], "
                      "which neither the class, a superclass nor an adopted protocol declares")
    if found != expected:
        print(f"declared_methods: found {found} @implementations, the file has {expected}",
              file=sys.stderr)
        return 1
    if failures:
        return 1
    print(f"declared_methods: all {checked} methods of {found} @implementations are declared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
