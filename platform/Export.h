#pragma once

// What the Pondmark libraries show to the programs that link them. Every installed header
// includes this one; it belongs to no layer, so that every layer may include it.
//
// Pondmark's own sources are compiled with every name hidden (-fvisibility=hidden); a public
// class or function is marked PONDMARK_EXPORT on its declaration, and only those are in the
// shared library's dynamic symbol table (scripts/check_exports.py holds the library to that).
// Inline and template code needs no mark.
//
// The static libraries are compiled with PONDMARK_BUILDING_STATIC: there the mark is empty, so
// nothing of Pondmark leaves a shared object that links them. Each such object keeps a sealed
// copy of its own (its own window, socket and thread tables), which no other copy in the process
// can take the place of; objects that must share the tables (plugins of one program) link the
// shared library instead. A user's own code needs no definition: it sees the mark, which is
// right for either library.
//
// PONDMARK_TEST_EXPORT marks internals that the test suites drive (test hooks, private helpers).
// They are exported only from a shared library built with its tests (PONDMARK_EXPORT_TEST_HOOKS),
// so that the same suites run against it; a library built without them, as the packages are,
// keeps them hidden.
//
// On Windows the libraries are static only (cmake/ProjectTargets.cmake says why), so there is
// nothing to export or import.

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "Pondmark's headers need C++20: compile with -std=c++20 (or a later standard)"
#endif

#if defined(_WIN32) || defined(PONDMARK_BUILDING_STATIC)
#define PONDMARK_EXPORT
#else
#define PONDMARK_EXPORT __attribute__((visibility("default")))
#endif

#if defined(PONDMARK_EXPORT_TEST_HOOKS) && !defined(_WIN32) && !defined(PONDMARK_BUILDING_STATIC)
#define PONDMARK_TEST_EXPORT __attribute__((visibility("default")))
#else
#define PONDMARK_TEST_EXPORT
#endif
