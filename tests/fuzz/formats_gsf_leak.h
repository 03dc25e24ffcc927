// libgsf 1.14.50 loses a directory entry of some damaged compound files
// inside gsf_infile_msole_new (a few dozen bytes a file, bounded by the
// file): the fuzz targets that reach libgsf let that leak pass. GLib is
// built without frame pointers, so only the slow unwinder sees the
// function in a leak's stack. Included by one file of a target.
#pragma once

extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:gsf_infile_msole_new\n";
}
