// The line-editing library, loaded the first time a terminal needs it, so
// that a run whose input is piped or redirected never pays for loading it
// and the libraries it needs. Its calls are those of <histedit.h>, under
// the same names.

#ifndef REVIEWS_APP_EDIT_LIBRARY_H_
#define REVIEWS_APP_EDIT_LIBRARY_H_

#include <histedit.h>

struct EditLibrary {
  decltype(&::el_init) el_init;
  decltype(&::el_end) el_end;
  decltype(&::el_set) el_set;
  decltype(&::el_wset) el_wset;
  decltype(&::el_get) el_get;
  decltype(&::el_wgets) el_wgets;
  decltype(&::el_wgetc) el_wgetc;
  decltype(&::el_wline) el_wline;
  decltype(&::el_deletestr) el_deletestr;  // what el_wdeletestr names
  decltype(&::el_winsertstr) el_winsertstr;
  decltype(&::el_wpush) el_wpush;
  decltype(&::el_cursor) el_cursor;
  decltype(&::el_resize) el_resize;
  decltype(&::history_init) history_init;
  decltype(&::history_end) history_end;
  decltype(&::history) history;
};

// The library, loaded at the first call; null where it cannot be loaded
// or lacks one of the calls.
const EditLibrary* editLibrary();

#endif  // REVIEWS_APP_EDIT_LIBRARY_H_
