// Whole reads and writes on a descriptor: each retried across interrupted
// calls and short transfers, so that callers see only a full transfer or
// the reason it stopped.

#ifndef REVIEWS_STORAGE_DESCRIPTOR_IO_H_
#define REVIEWS_STORAGE_DESCRIPTOR_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "storage/file_system.h"

// Reads from `fd` into `room` until `size` bytes are in or the file ends;
// the number of bytes read, or -1 with errno set.
ssize_t readFully(const FileSystem& fs, int fd, char* room, std::size_t size);
ssize_t readFully(int fd, char* room, std::size_t size);

// Writes all of `data`; 0 on success, otherwise the error number.
int writeAll(const FileSystem& fs, int fd, std::string_view data);
int writeAll(int fd, std::string_view data);

#endif  // REVIEWS_STORAGE_DESCRIPTOR_IO_H_
