#!/usr/bin/env python3
"""Writes a managed assembly's plain engine-backed properties from its ExternProperties.table.

Each row is a property whose getter (and setter) the engine implements as internal
calls, registered under "<Namespace>.<Type>::get_<name>" and "set_<name>"; the script
writes each type's rows into a partial part of that type, declared with the same
modifiers as its hand-written part. The output is the script API games compile
against: a row's name, type and staticness are kept exactly.

Usage: generate-extern-properties.py TABLE OUTPUT
"""

import sys

CALL = "[MethodImpl(MethodImplOptions.InternalCall)]"
MODIFIERS = {"public", "internal", "sealed", "static", "abstract"}


class TableError(Exception):
    pass


def read_table(path):
    """Returns ([using], [(namespace, declaration, [(static, kind, type, name)])])."""
    usings = []
    types = []
    namespace = None
    seen = set()
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            where = "%s:%d" % (path, number)
            if line[0] == "using":
                if len(line) != 2 or types:
                    raise TableError("%s: 'using <Namespace>' rows come first" % where)
                usings.append(line[1])
                continue
            if line[0] == "namespace":
                if len(line) != 2:
                    raise TableError("%s: a namespace row is 'namespace <Namespace>'" % where)
                namespace = line[1]
                continue
            if line[0] == "type":
                if namespace is None or len(line) < 3 or line[-2] not in ("class", "struct") \
                        or not MODIFIERS.issuperset(line[1:-2]):
                    raise TableError("%s: a type row is 'type <modifiers> class|struct <Name>' "
                                     "after a namespace row" % where)
                key = (namespace, line[-1])
                if key in seen:
                    raise TableError("%s: %s.%s listed twice" % (where, namespace, line[-1]))
                seen.add(key)
                types.append((namespace, " ".join(line[1:-2] + ["partial"] + line[-2:]), [], set()))
                continue
            static = line[0] == "static"
            row = line[1:] if static else line
            if not types:
                raise TableError("%s: a property row before any type row" % where)
            if len(row) != 3 or row[0] not in ("value", "get"):
                raise TableError("%s: a property row is '[static] value|get <Type> <name>'" % where)
            names = types[-1][3]
            if row[2] in names:
                raise TableError("%s: '%s' listed twice" % (where, row[2]))
            names.add(row[2])
            types[-1][2].append((static, row[0], row[1], row[2]))
    return usings, types


def write(usings, types):
    out = ["// Written by generate-extern-properties.py from ExternProperties.table: do not edit.",
           "// The hand-written part of each type is in the file its table row names."]
    out += ["using %s;" % u for u in usings]
    namespace = None
    for ns, declaration, rows, _ in types:
        if ns != namespace:
            if namespace is not None:
                out.append("}")
            out += ["", "namespace %s" % ns, "{"]
            namespace = ns
        else:
            out.append("")
        out += ["    %s" % declaration, "    {"]
        for static, kind, type_, name in rows:
            accessors = "%s get;" % CALL if kind == "get" else "%s get; %s set;" % (CALL, CALL)
            out.append("        public %sextern %s %s { %s }" % ("static " if static else "", type_, name, accessors))
        out.append("    }")
    if namespace is not None:
        out.append("}")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        usings, types = read_table(sys.argv[1])
    except (TableError, OSError) as error:
        sys.stderr.write("generate-extern-properties.py: %s\n" % error)
        return 1
    text = write(usings, types)
    try:
        with open(sys.argv[2], encoding="utf-8") as current:
            if current.read() == text:
                return 0
    except OSError:
        pass
    with open(sys.argv[2], "w", encoding="utf-8") as output:
        output.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
