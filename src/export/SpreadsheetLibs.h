#pragma once
// The libraries of the XLS and XLSX outputs, loaded when an output first needs one rather than
// at every start: libgsf brings GLib and libxml2, libxlsxwriter OpenSSL's libcrypto, and loading
// them took 3–4 ms of every lumo-cli command. Their headers give the functions' types; a library
// that cannot be loaded fails its output with the reason (ELumo).
#ifndef G_DISABLE_CAST_CHECKS
#define G_DISABLE_CAST_CHECKS // GSF_OUTPUT() is a plain cast then, with no call into GObject
#endif
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <xlsxwriter.h>

namespace lumo {

struct TXlsxLibrary {
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_close) workbook_close;
    decltype(&::lxw_workbook_free) lxw_workbook_free;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::format_set_num_format_index) format_set_num_format_index;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::lxw_strerror) lxw_strerror;
};

struct TGsfLibrary {
    decltype(&::gsf_init) gsf_init;
    decltype(&::gsf_output_stdio_new_FILE) gsf_output_stdio_new_FILE;
    decltype(&::gsf_outfile_msole_new) gsf_outfile_msole_new;
    decltype(&::gsf_outfile_new_child) gsf_outfile_new_child;
    decltype(&::gsf_output_write) gsf_output_write;
    decltype(&::gsf_output_close) gsf_output_close;
    decltype(&::gsf_output_is_closed) gsf_output_is_closed;
    decltype(&::gsf_output_error) gsf_output_error;
    decltype(&::g_object_unref) g_object_unref; // GObject's, which libgsf loads
};

// Loaded once, on the first call from any thread.
const TXlsxLibrary& XlsxLibrary();
const TGsfLibrary& GsfLibrary();

} // namespace lumo
