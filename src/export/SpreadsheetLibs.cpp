#include "export/SpreadsheetLibs.h"

#include <dlfcn.h>

#include <string>

#include "foundation/MoxErrors.h"

#ifndef LUMO_XLSXWRITER_SONAME
#error LUMO_XLSXWRITER_SONAME must name the soname of libxlsxwriter
#endif
#ifndef LUMO_GSF_SONAME
#error LUMO_GSF_SONAME must name the soname of libgsf
#endif

namespace lumo {

namespace {
template <class TLibrary>
struct TLoaded {
    TLibrary lib{};
    std::string error; // empty once every function is found
};

std::string LoadError()
{
    const char* e = dlerror();
    return e ? e : "unknown error";
}

// Opens a library for good (it stays loaded while the program runs); null with the reason in error.
void* OpenLibrary(const char* soname, std::string& error)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        error = LoadError();
    return handle;
}

template <class F>
void Resolve(void* handle, const char* name, F& function, std::string& error)
{
    if (!handle || !error.empty())
        return;
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (!function)
        error = std::string("no ") + name + ": " + LoadError();
}
} // namespace

#define LUMO_RESOLVE(name) Resolve(handle, #name, s.lib.name, s.error)

const TXlsxLibrary& XlsxLibrary()
{
    static const TLoaded<TXlsxLibrary> loaded = [] {
        TLoaded<TXlsxLibrary> s;
        void* handle = OpenLibrary(LUMO_XLSXWRITER_SONAME, s.error);
        LUMO_RESOLVE(workbook_new_opt);
        LUMO_RESOLVE(workbook_add_worksheet);
        LUMO_RESOLVE(workbook_add_format);
        LUMO_RESOLVE(workbook_close);
        LUMO_RESOLVE(lxw_workbook_free);
        LUMO_RESOLVE(format_set_num_format);
        LUMO_RESOLVE(format_set_num_format_index);
        LUMO_RESOLVE(worksheet_write_string);
        LUMO_RESOLVE(worksheet_write_number);
        LUMO_RESOLVE(lxw_strerror);
        return s;
    }();
    if (!loaded.error.empty())
        throw ELumo("XLSX files are written with libxlsxwriter (" LUMO_XLSXWRITER_SONAME "), which cannot be loaded: " +
                    loaded.error);
    return loaded.lib;
}

const TGsfLibrary& GsfLibrary()
{
    static const TLoaded<TGsfLibrary> loaded = [] {
        TLoaded<TGsfLibrary> s;
        void* handle = OpenLibrary(LUMO_GSF_SONAME, s.error);
        LUMO_RESOLVE(gsf_init);
        LUMO_RESOLVE(gsf_output_stdio_new_FILE);
        LUMO_RESOLVE(gsf_outfile_msole_new);
        LUMO_RESOLVE(gsf_outfile_new_child);
        LUMO_RESOLVE(gsf_output_write);
        LUMO_RESOLVE(gsf_output_close);
        LUMO_RESOLVE(gsf_output_is_closed);
        LUMO_RESOLVE(gsf_output_error);
        LUMO_RESOLVE(g_object_unref); // found among the libraries libgsf itself loads
        if (s.error.empty())
            s.lib.gsf_init(); // registers the library's object types, once
        return s;
    }();
    if (!loaded.error.empty())
        throw ELumo("XLS files are written with libgsf (" LUMO_GSF_SONAME "), which cannot be loaded: " + loaded.error);
    return loaded.lib;
}

#undef LUMO_RESOLVE

} // namespace lumo
