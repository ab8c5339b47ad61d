#pragma once

#include <sys/stat.h>

// The forms of the status calls that programs built against glibc before 2.33 call, which no header
// declares any more; `version` is the layout of the status, handed on as it came.
extern "C" {
int __xstat(int version, char const* path, struct stat* status);
int __xstat64(int version, char const* path, struct stat64* status);
int __lxstat(int version, char const* path, struct stat* status);
int __lxstat64(int version, char const* path, struct stat64* status);
int __fxstat(int version, int descriptor, struct stat* status);
int __fxstat64(int version, int descriptor, struct stat64* status);
int __fxstatat(int version, int folder, char const* path, struct stat* status, int flags);
int __fxstatat64(int version, int folder, char const* path, struct stat64* status, int flags);
}
