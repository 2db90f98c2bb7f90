#pragma once
// Finding and opening the NetCDF module. The module is looked for in two folders only,
// both fixed by where the program itself is: the installation's library folder, and the
// program's own folder (a build tree). Neither the current folder nor a search path of
// the environment is used, so that no input can make the program load code of its
// choosing.
#include <memory>
#include <string>
#include <vector>

#include "netcdf/module_interface.h"

namespace stationspec::netcdf {

// Whether this build has a NetCDF module at all (it was built with libnetcdf).
bool module_built();

// The module's file name.
const char* module_file_name();

// The places the module is looked for, in order, for the program at program_path (the
// running program's own file where empty).
std::vector<std::string> module_candidates(const std::string& program_path = {});

// The first candidate that is a file, found without loading it; empty when none is.
std::string find_module(const std::vector<std::string>& candidates);

// The module opened and its Module made; closed when the last holder lets go.
class LoadedModule {
public:
    // Throws core::RunFailure (cannot_open) naming what is missing: the module among the
    // candidates, or a library it needs, or a module of another build.
    static std::shared_ptr<const LoadedModule> load(const std::vector<std::string>& candidates);
    // From the usual places.
    static std::shared_ptr<const LoadedModule> load();

    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const Module& module() const { return *module_; }
    const std::string& path() const { return path_; }

private:
    LoadedModule(std::string path, void* handle, std::unique_ptr<Module> module);
    std::string path_;
    void* handle_;
    std::unique_ptr<Module> module_;
};

}  // namespace stationspec::netcdf
