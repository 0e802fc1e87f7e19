#pragma once
// The version macros of a build, for C++ and the resource compiler alike.
// The build defines VANDRA_VERSION (a number such as 2.41: the minor part
// counts hundredths), VANDRA_VERSION_MAJOR and VANDRA_VERSION_MINOR (2 and 41).
#if !defined(VANDRA_VERSION) || !defined(VANDRA_VERSION_MAJOR) || !defined(VANDRA_VERSION_MINOR)
#error "a program build defines VANDRA_VERSION, VANDRA_VERSION_MAJOR and VANDRA_VERSION_MINOR"
#endif

#define VANDRA_TEXT_OF_(x) #x
#define VANDRA_TEXT_OF(x) VANDRA_TEXT_OF_(x)
#define VANDRA_VERSION_TEXT VANDRA_TEXT_OF(VANDRA_VERSION)
