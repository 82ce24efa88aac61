#!/usr/bin/env python3
"""Writes the particle module views' regular members from ModuleViews.table.

A module view (ParticleSystem.MainModule, .NoiseModule, ...) is a struct holding only
its system; each of its properties reads and writes one setting through a pair of
engine calls named "Get<Native>"/"Set<Native>" on the view's own type. The table lists,
a view at a time, those properties; this script writes each view's holder field, its
constructor, its properties and fixed slot lists with their engine calls, and the
system's accessor for the view. What is neither (the sprite and sub-emitter lists,
bursts, custom-data streams) stays hand-written in a partial part of the same struct
beside the table.

The script's output is the script API games compile against and the names the engine
registers its calls under: a row's public name, type and native name are kept exactly.

Usage: generate-module-views.py TABLE OUTPUT
"""

import sys

# kind: whether its first field is a type
KINDS = {
    "value": True,     # value <Type> <name> [<Native>]: a property of a plain type
    "get": True,       # get <Type> <name> [<Native>]: a read-only one
    "vector": True,    # vector <Type> <name> [<Native>]: a struct passed by reference
    "curve": False,    # curve <name> [<Native>]: a MinMaxCurve
    "scaled": False,   # scaled <name> [<Native>]: a MinMaxCurve and its <name>Multiplier
    "gradient": False, # gradient <name> [<Native>]: a MinMaxGradient
    "slots": True,     # slots <Type> <Name> <parameter>: a fixed number of indexed slots
}

CALL = "[MethodImpl(MethodImplOptions.InternalCall)] static extern"
SYSTEM = "m_ParticleSystem"


class TableError(Exception):
    pass


def read_table(path):
    """Returns [(struct, accessor, [(kind, type, name, native)])] in the table's order."""
    views = []
    names = set()
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            where = "%s:%d" % (path, number)
            if line[0] == "module":
                if len(line) != 3:
                    raise TableError("%s: a module row is 'module <Struct> <accessor>'" % where)
                views.append((line[1], line[2], []))
                names = set()
                continue
            if line[0] not in KINDS:
                raise TableError("%s: unknown kind '%s'" % (where, line[0]))
            if not views:
                raise TableError("%s: a member row before any module row" % where)
            typed = KINDS[line[0]]
            fields = line[1:]
            least = 2 if typed else 1
            if len(fields) not in (least, least + 1):
                raise TableError("%s: wrong number of fields for '%s'" % (where, line[0]))
            member_type = fields[0] if typed else None
            name = fields[1] if typed else fields[0]
            # For slots, the third field is the setter's parameter name instead.
            native = fields[least] if len(fields) > least else name[0].upper() + name[1:]
            if line[0] == "slots" and len(fields) != 3:
                raise TableError("%s: a slots row is 'slots <Type> <Name> <parameter>'" % where)
            if name in names:
                raise TableError("%s: '%s' listed twice in one module" % (where, name))
            names.add(name)
            views[-1][2].append((line[0], member_type, name, native))
    return views


def member_lines(kind, member_type, name, native):
    if kind == "value":
        return [
            "public %s %s { get { return Get%s(%s); } set { Set%s(%s, value); } }" % (member_type, name, native, SYSTEM, native, SYSTEM),
            "%s %s Get%s(ParticleSystem system);" % (CALL, member_type, native),
            "%s void Set%s(ParticleSystem system, %s value);" % (CALL, native, member_type),
        ]
    if kind == "get":
        return [
            "public %s %s { get { return Get%s(%s); } }" % (member_type, name, native, SYSTEM),
            "%s %s Get%s(ParticleSystem system);" % (CALL, member_type, native),
        ]
    if kind == "vector":
        return [
            "public %s %s { get { %s value; INTERNAL_CALL_Get%s(%s, out value); return value; } set { INTERNAL_CALL_Set%s(%s, ref value); } }"
            % (member_type, name, member_type, native, SYSTEM, native, SYSTEM),
            "%s void INTERNAL_CALL_Get%s(ParticleSystem system, out %s value);" % (CALL, native, member_type),
            "%s void INTERNAL_CALL_Set%s(ParticleSystem system, ref %s value);" % (CALL, native, member_type),
        ]
    if kind in ("curve", "gradient"):
        value_type = "MinMaxCurve" if kind == "curve" else "MinMaxGradient"
        return [
            "public %s %s { get { %s value = new %s(); Get%s(%s, ref value); return value; } set { Set%s(%s, ref value); } }"
            % (value_type, name, value_type, value_type, native, SYSTEM, native, SYSTEM),
            "%s void Get%s(ParticleSystem system, ref %s value);" % (CALL, native, value_type),
            "%s void Set%s(ParticleSystem system, ref %s value);" % (CALL, native, value_type),
        ]
    if kind == "slots":
        # The slot count is the engine's, the same for every system.
        parameter = native
        return [
            "public int max%sCount { get { return GetMax%sCount(); } }" % (name, name),
            "public void Set%s(int index, %s %s) { Set%s(%s, index, %s); }" % (name, member_type, parameter, name, SYSTEM, parameter),
            "public %s Get%s(int index) { return Get%s(%s, index); }" % (member_type, name, name, SYSTEM),
            "%s int GetMax%sCount();" % (CALL, name),
            "%s void Set%s(ParticleSystem system, int index, %s %s);" % (CALL, name, member_type, parameter),
            "%s %s Get%s(ParticleSystem system, int index);" % (CALL, member_type, name),
        ]
    if kind == "scaled":
        return member_lines("curve", None, name, native) + member_lines("value", "float", name + "Multiplier", native + "Multiplier")
    raise AssertionError(kind)


def render(views, table_name):
    out = [
        "// Written by generate-module-views.py from %s: change the table, not this file." % table_name,
        "using System.Runtime.CompilerServices;",
        "",
        "namespace QuarnEngine",
        "{",
        "    public sealed partial class ParticleSystem",
        "    {",
    ]
    for struct, _, members in views:
        out += [
            "        public partial struct %s" % struct,
            "        {",
            "            internal ParticleSystem %s;" % SYSTEM,
            "            internal %s(ParticleSystem particleSystem) { %s = particleSystem; }" % (struct, SYSTEM),
            "",
        ]
        for member in members:
            out += ["            " + line for line in member_lines(*member)]
        out += ["        }", ""]
    out += ["        public %s %s { get { return new %s(this); } }" % (struct, accessor, struct) for struct, accessor, _ in views]
    out += ["    }", "}", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    table, output = argv[1], argv[2]
    try:
        views = read_table(table)
    except (TableError, OSError) as error:
        sys.stderr.write("generate-module-views: %s\n" % error)
        return 1
    text = render(views, table.replace("\\", "/").rsplit("/", 1)[-1])
    with open(output, "w", encoding="utf-8") as written:
        written.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
