#!/usr/bin/env python3
"""Checks that the built libraries define no global name outside namespace pondmark.

Lists the symbols that each library defines for other objects to use (nm --defined-only: the
external ones, strong and weak) and fails on any that is not Pondmark's own: a C++ name in
namespace pondmark (its functions and variables, and what the language makes of its classes:
vtables, type information, guard variables, thunks, thread-local wrappers), or a weak copy of
inline or template code from another library's headers (std::vector<pondmark::...>::..., Qt's
inline functions), which every object that uses such code carries and the linker folds into one.
A user's program with a function or class of its own name can then meet none of ours.

Usage: scripts/check_symbols.py LIBRARY...   (static archives or shared libraries)
"""

import re
import subprocess
import sys

# What the Itanium C++ ABI mangles a name in namespace pondmark to, after its prefix: N (nested
# name, possibly after K for a const member function) then the namespace's length and name.
OURS = re.compile(
    r"^_Z(?:"
    r"N(?:K|V|VK)?8pondmark"        # functions and variables
    r"|T[VITS]N?8pondmark"          # vtable, typeinfo, typeinfo name, VTT
    r"|TT N?8pondmark"
    r"|GVZ?N?K?8pondmark"           # guard variables (of statics in functions too)
    r"|ZN?K?8pondmark"              # statics inside functions
    r"|T[hv][n0-9_]*N?K?8pondmark"  # thunks
    r"|T[WH]N?8pondmark"            # thread-local wrappers and initialisers
    r"|ZGVZN8pondmark"
    r")".replace(" ", ""))
# Weak definitions: inline and template code, which the language lets every object carry.
WEAK = {"W", "V", "u"}
STRONG = {"T", "D", "B", "R", "G", "S", "C", "i"}


# What the linker itself defines in every shared library (the ends of its sections).
LINKER = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def symbols(library):
    # A shared library's face is its dynamic symbol table: what a program can link to.
    dynamic = [] if library.endswith(".a") else ["-D"]
    listing = subprocess.run(["nm", *dynamic, "--defined-only", library], check=True, capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        kind, name = parts[-2], parts[-1]
        yield kind, name


def demangled(name):
    return subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()


def main(libraries):
    problems = []
    for library in libraries:
        for kind, name in symbols(library):
            if kind in WEAK or kind not in STRONG:
                continue
            if OURS.match(name) or name in LINKER:
                continue
            problems.append(f"{library}: {kind} {demangled(name)}")
    if problems:
        print(f"{len(problems)} global name(s) outside namespace pondmark:")
        print("\n".join(sorted(set(problems))))
        return 1
    print(f"{len(libraries)} libraries: every global name is in namespace pondmark")
    return 0


sys.exit(main(sys.argv[1:]))
