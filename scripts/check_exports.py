#!/usr/bin/env python3
"""Checks that a shared Pondmark library exports its interface, all of it and nothing else.

Usage: scripts/check_exports.py [--test-hooks] [--links FOLDER...] LIBRARY FOLDER...
  LIBRARY   a shared library (build/shared/libpondmark.so.0, or an installed one)
  FOLDER    the source folders it is made of (platform/runtime socket ...), from the repository's
            root; their installed headers (every .h but the private *_p.h and windows/) are
            what the library declares to its users
  --links   the folders of the Pondmark library that it links (for libpondmark-gui, those of
            libpondmark): their exported classes' typeinfo and vtables may be copied into it
  --test-hooks  the library was built with its tests, so the internals that the headers mark
            PONDMARK_TEST_EXPORT must be exported too; without it they must not be

What the library exports is read with nm -D --defined-only and demangled; what the headers
declare is read from the headers themselves, which keep to a plain form (one declaration per
statement, scopes closed by their own braces). The run fails on:
  - an exported name that no header marks PONDMARK_EXPORT: an internal that leaks, which a
    user could come to rely on and another copy of the library could be confused with;
  - a declaration marked PONDMARK_EXPORT (or, with --test-hooks, PONDMARK_TEST_EXPORT) that the
    library does not export: a user's link would fail on it;
  - a function or a class with members defined in the library that an installed header declares
    without the mark (outside a detail namespace): the same failure, waiting for its first user;
  - a test hook exported from a library built without its tests.
Instantiations of the standard library's templates (std::, __gnu_cxx::) and of Qt's inline code
(Q* classes) are left out: every module that uses them may hold a copy, and the copies are meant
to be merged.
"""

import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MARKS = ("PONDMARK_EXPORT", "PONDMARK_TEST_EXPORT")
# What the compiler adds in front of a name that belongs to a class or a variable.
SPECIAL_PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                    "construction vtable for ", "non-virtual thunk to ", "virtual thunk to ",
                    "covariant return thunk to ", "guard variable for ", "TLS init function for ",
                    "TLS wrapper function for ", "reference temporary for ")
# Symbols that the linker defines in every shared object.
LINKER_SYMBOLS = {"_init", "_fini", "__bss_start", "_edata", "_end"}
INITIALISED = "\0initialised"  # stands for a braced initialiser in a statement
FOREIGN_SCOPES = re.compile(r"^(std|__gnu_cxx|__cxxabiv1|Q[A-Z]\w*|q[A-Z]\w*|qt_\w*)$")
NOT_FUNCTIONS = {"using", "typedef", "friend", "template", "static_assert", "enum", "namespace",
                 "return", "operator", "extern", "concept", "requires"}


class Declarations:
    """What a set of headers declares: classes and namespace-scope functions, by qualified name."""

    def __init__(self):
        self.classes = {}     # name -> mark ("PONDMARK_EXPORT", "PONDMARK_TEST_EXPORT" or None)
        self.members = {}     # class name -> names of its members defined out of line
        self.polymorphic = set()
        self.functions = {}   # name -> mark
        self.where = {}       # name -> header


def strip_comments_and_directives(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    lines = []
    for line in text.splitlines():
        line = re.sub(r"//.*$", "", line)
        lines.append("" if line.lstrip().startswith("#") else line)
    return "\n".join(lines)


def split_depth0(text, separator):
    """Splits at `separator` outside <>, () and []."""
    parts, depth, current, index = [], 0, "", 0
    while index < len(text):
        if text.startswith(separator, index) and depth == 0:
            parts.append(current)
            current = ""
            index += len(separator)
            continue
        char = text[index]
        if char in "<([":
            depth += 1
        elif char in ">)]":
            depth -= 1
        current += char
        index += 1
    parts.append(current)
    return parts


def clean_statement(statement):
    """The statement without access labels, attributes and our marks; and the mark it had."""
    mark = None
    for candidate in MARKS:
        if re.search(r"\b%s\b" % candidate, statement):
            mark = candidate
    statement = re.sub(r"\b(PONDMARK_EXPORT|PONDMARK_TEST_EXPORT)\b", " ", statement)
    statement = re.sub(r"\[\[.*?\]\]", " ", statement)
    statement = re.sub(r"^\s*(public|private|protected)\s*:", " ", statement)
    return " ".join(statement.split()), mark


def function_name(statement):
    """The name of the function that the statement declares, or None when it declares none (or
    one whose code is in the header: constexpr, inline)."""
    name = declared_function(statement)
    if name is None or re.search(r"\b(constexpr|consteval|inline)\b", statement):
        return None
    return name


def declared_function(statement):
    """The name of the function that the statement declares or defines, or None."""
    first = re.match(r"^[\w:~]*", statement).group(0)
    if not statement or first in NOT_FUNCTIONS or statement.startswith("template"):
        return None
    # The parameters open at the first '(' outside template arguments (std::function<void()>
    # is a type); an operator's name may hold '(' or '<' itself.
    depth = 0
    position = 0
    while position < len(statement):
        operator = re.match(r"operator\s*(\(\)|[^\s(]+)", statement[position:])
        if operator and (position == 0 or not (statement[position - 1].isalnum() or statement[position - 1] == "_")):
            position += operator.end()
            continue
        char = statement[position]
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif char == "(" and depth == 0:
            break
        position += 1
    else:
        return None
    match = re.search(r"(operator\s*(?:\(\)|[^\s(]+)|~?[A-Za-z_]\w*)\s*$", statement[:position])
    if not match:
        return None
    # A variable initialised from a call, not a function.
    if "=" in statement[:match.start()]:
        return None
    return match.group(1).replace(" ", "")


def parse_header(path, relative, declarations, test_only):
    """Adds what the header declares. `test_only`: only its PONDMARK_TEST_EXPORT declarations
    count (a private header's, or a public one's test hooks)."""
    text = strip_comments_and_directives(path.read_text(encoding="utf-8"))
    # Scopes: ("namespace" or "class", qualified name, mark); "skip" for a template or an
    # enumeration, "body" for a function's, "init" for an initialiser, "nested" for any brace
    # inside those.
    scopes = [("namespace", "", None)]
    access = ["public"]  # of each class scope open
    statement = ""
    parens = 0
    index = 0

    def scope_name():
        for scope in reversed(scopes):
            if scope[0] in ("namespace", "class"):
                return scope[1]
        return ""

    def qualify(name):
        outer = scope_name()
        return f"{outer}::{name}" if outer else name

    def in_skip():
        return any(scope[0] == "skip" for scope in scopes)

    def record(text_of_statement, defined_here):
        cleaned, mark = clean_statement(text_of_statement)
        name = function_name(cleaned)
        if name is None or in_skip():
            return
        kind = scopes[-1][0]
        if kind == "class":
            owner = scopes[-1][1]
            if re.search(r"\b(virtual|override)\b", cleaned):
                declarations.polymorphic.add(owner)
            generated = re.search(r"=\s*(0|default|delete)\s*$", cleaned)
            if defined_here or generated or cleaned.startswith("friend "):
                return
            # A private member is the class's own affair (it may even be defined inline in a
            # source file); what a user may call must be there.
            if not test_only and access[-1] != "private":
                declarations.members.setdefault(owner, set()).add(name)
        elif kind == "namespace" and not defined_here:
            if test_only and mark != "PONDMARK_TEST_EXPORT":
                return
            qualified = qualify(name)
            declarations.functions[qualified] = mark
            declarations.where[qualified] = relative

    while index < len(text):
        char = text[index]
        if char in "\"'":
            end = index + 1
            while end < len(text) and text[end] != char:
                end += 2 if text[end] == "\\" else 1
            statement += text[index:end + 1]
            index = end + 1
            continue
        if char == "(":
            parens += 1
        elif char == ")":
            parens -= 1
        index += 1
        if char == ":" and scopes[-1][0] == "class" and statement.strip() in ("public", "private", "protected"):
            access[-1] = statement.strip()
            statement = ""
            continue
        if parens > 0 or char not in "{};":
            statement += char
            continue
        if char == "{":
            if scopes[-1][0] not in ("namespace", "class"):
                scopes.append(("nested",))
                continue
            cleaned, mark = clean_statement(statement)
            namespace = re.match(r"^(?:inline\s+)?namespace\s*([\w:]*)$", cleaned)
            record_kind = re.match(r"^(template\s*<.*>\s*(?:requires\s.*)?)?\s*(class|struct|union)\s+(\w+)", cleaned)
            if namespace:
                name = namespace.group(1)
                outer = scope_name()
                scopes.append(("namespace", f"{outer}::{name}" if outer and name else (name or outer), None))
                statement = ""
            elif cleaned.startswith("enum"):
                scopes.append(("skip",))
            elif record_kind:
                if record_kind.group(1) or in_skip():
                    scopes.append(("skip",))  # a template: its code is in the header
                else:
                    qualified = qualify(record_kind.group(3))
                    enclosing = scopes[-1][2] if scopes[-1][0] == "class" else None
                    scopes.append(("class", qualified, mark or enclosing))
                    access.append("public" if record_kind.group(2) == "struct" else "private")
                    if not test_only:
                        declarations.classes[qualified] = mark or enclosing
                        declarations.where[qualified] = relative
                statement = ""
            elif declared_function(cleaned) and not re.search(r"=\s*$", cleaned):
                record(statement, defined_here=True)
                scopes.append(("body",))
                statement = ""
            else:
                scopes.append(("init",))
            continue
        if char == "}":
            closed = scopes.pop() if len(scopes) > 1 else scopes[0]
            if closed[0] == "class":
                access.pop()
            if closed[0] == "init":
                statement += INITIALISED
            elif closed[0] != "nested":
                # What follows a class's brace up to its ';' declares nothing of its own.
                statement = ""
            continue
        # ';'
        if scopes[-1][0] in ("namespace", "class") and INITIALISED not in statement:
            record(statement, defined_here=False)
        statement = ""
    return declarations


def read_headers(folders):
    public, tests = Declarations(), Declarations()
    for folder in folders:
        for path in sorted((ROOT / folder).glob("*.h")):
            relative = str(path.relative_to(ROOT))
            if path.name.endswith("_p.h"):
                parse_header(path, relative, tests, test_only=True)
            else:
                parse_header(path, relative, public, test_only=False)
                parse_header(path, relative, tests, test_only=True)
    return public, tests


def exported_symbols(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", str(library)], check=True,
                             capture_output=True, text=True).stdout.split("\n")
    mangled = [line.split()[-1] for line in listing if len(line.split()) >= 3]
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), check=True,
                               capture_output=True, text=True).stdout.split("\n")
    return [(m, d) for m, d in zip(mangled, demangled) if m not in LINKER_SYMBOLS and not m.startswith("GLIBC")]


def qualified_name(demangled):
    """The qualified name of the function, class or variable a symbol belongs to, as its parts."""
    for prefix in SPECIAL_PREFIXES:
        if demangled.startswith(prefix):
            demangled = demangled[len(prefix):]
    demangled = re.sub(r"\[abi:\w+\]", "", demangled)
    # The name ends where its parameters begin (the first '(' outside template arguments).
    depth = 0
    end = len(demangled)
    for position, char in enumerate(demangled):
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif char == "(" and depth == 0:
            if demangled[:position].endswith("operator") and demangled[position:position + 2] == "()":
                continue
            end = position
            break
    name = demangled[:end]
    # A template function's demangled name starts with its return type.
    words = split_depth0(name, " ")
    name = words[-1] if words else name
    if name.startswith("operator") and len(words) > 1 and words[-2].endswith("::operator"):
        name = words[-2] + " " + name
    parts = [re.sub(r"<.*>$", "", part) for part in split_depth0(name, "::")]
    return parts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--test-hooks", action="store_true")
    parser.add_argument("--links", nargs="*", default=[])
    parser.add_argument("library", type=pathlib.Path)
    parser.add_argument("folders", nargs="+")
    options = parser.parse_args()

    public, tests = read_headers(options.folders)
    linked, _ = read_headers(options.links)
    linked_classes = {name for name, mark in linked.classes.items() if mark == "PONDMARK_EXPORT"}
    test_hooks = {name for name, mark in tests.functions.items() if mark == "PONDMARK_TEST_EXPORT"}
    failures = []
    seen = set()
    standard = 0
    for mangled, demangled in exported_symbols(options.library):
        parts = qualified_name(demangled)
        if parts and FOREIGN_SCOPES.match(parts[0]):
            standard += 1
            continue
        if any("::".join(parts[:length]) in linked_classes for length in range(1, len(parts) + 1)):
            continue  # vague linkage of a class that the linked library exports
        owner = None
        for length in range(len(parts) - 1, 0, -1):
            candidate = "::".join(parts[:length])
            if candidate in public.classes:
                owner = candidate
                break
        if owner is None and "::".join(parts) in public.classes:
            owner = "::".join(parts)  # its vtable or typeinfo
        if owner is not None:
            if public.classes[owner] == "PONDMARK_EXPORT":
                seen.add(owner)
                seen.add("::".join(parts))
                continue
            failures.append(f"exported, but {owner} is not marked PONDMARK_EXPORT: {demangled}")
            continue
        name = "::".join(parts)
        if public.functions.get(name) == "PONDMARK_EXPORT":
            seen.add(name)
        elif name in test_hooks:
            seen.add(name)
            if not options.test_hooks:
                failures.append(f"a test hook, exported from a library built without its tests: {demangled}")
        else:
            failures.append(f"exported, but no installed header marks it PONDMARK_EXPORT: {demangled}")

    for name, mark in sorted(public.classes.items()):
        where = public.where.get(name, "?")
        defined_in_library = public.members.get(name) or name in public.polymorphic
        if mark == "PONDMARK_EXPORT":
            if name not in seen and public.members.get(name):
                failures.append(f"{where}: class {name} is marked PONDMARK_EXPORT, but the library exports nothing of it")
            for member in sorted(public.members.get(name, ())):
                if f"{name}::{member}" not in seen:
                    failures.append(f"{where}: {name}::{member} is declared, but the library does not export it")
        elif mark is None and defined_in_library and "::detail" not in f"::{name}":
            failures.append(f"{where}: class {name} has members defined in the library, but is not marked PONDMARK_EXPORT")
    for name, mark in sorted(public.functions.items()):
        where = public.where.get(name, "?")
        if "::" in name and name.rsplit("::", 1)[0] in public.classes:
            continue  # a member, checked with its class
        if mark == "PONDMARK_EXPORT" and name not in seen:
            failures.append(f"{where}: {name} is marked PONDMARK_EXPORT, but the library does not export it")
        elif mark is None and "::detail" not in f"::{name}":
            failures.append(f"{where}: {name} is declared in an installed header, but not marked PONDMARK_EXPORT")
    if options.test_hooks:
        for name in sorted(test_hooks - seen):
            failures.append(f"{tests.where.get(name, '?')}: test hook {name} is not exported")

    if failures:
        print(f"{options.library}: {len(failures)} problem(s) with the exported names:")
        for failure in failures:
            print(f"  {failure}")
        return 1
    exported_classes = sum(1 for mark in public.classes.values() if mark == "PONDMARK_EXPORT")
    exported_functions = sum(1 for mark in public.functions.values() if mark == "PONDMARK_EXPORT")
    print(f"{options.library}: exports {exported_classes} classes and {exported_functions} functions "
          f"of its headers{' and their test hooks' if options.test_hooks else ''}, nothing else "
          f"({standard} instantiations of the standard library's and Qt's code aside)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
