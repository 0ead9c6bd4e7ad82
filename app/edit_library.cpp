/*
 * Fills a table of function pointers from the line-editing library at run time. editLibrary hands
 * the table out only when load found every call, so a caller tests one pointer instead of each
 * field.
 */
#include "app/edit_library.h"

#include <dlfcn.h>

namespace {

template <typename Call>
bool found(void* library, const char* name, Call& call) {
  // The cast takes its type from the field passed in, so the field's declaration must match the
  // library's function.
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}

bool load(EditLibrary& calls) {
  // Kept loaded for the rest of the run.
  void* library = dlopen(REVIEWS_EDIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  // Stops at the first missing name, leaving the later fields null.
  return found(library, "el_init", calls.el_init) &&
         found(library, "el_end", calls.el_end) &&
         found(library, "el_set", calls.el_set) &&
         found(library, "el_wset", calls.el_wset) &&
         found(library, "el_get", calls.el_get) &&
         found(library, "el_wgets", calls.el_wgets) &&
         found(library, "el_wgetc", calls.el_wgetc) &&
         found(library, "el_wline", calls.el_wline) &&
         found(library, "el_deletestr", calls.el_deletestr) &&
         found(library, "el_winsertstr", calls.el_winsertstr) &&
         found(library, "el_wpush", calls.el_wpush) &&
         found(library, "el_cursor", calls.el_cursor) &&
         found(library, "el_resize", calls.el_resize) &&
         found(library, "history_init", calls.history_init) &&
         found(library, "history_end", calls.history_end) &&
         found(library, "history", calls.history);
}

}  // namespace

const EditLibrary* editLibrary() {
  static EditLibrary calls;
  // Runs once; a failed load is remembered and not tried again.
  static const bool loaded = load(calls);
  return loaded ? &calls : nullptr;
}
