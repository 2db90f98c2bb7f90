/*
 * Finds the NetCDF module beside the installed program, loads it with dlopen and hands out the
 * Module it makes, held by a LoadedModule. load() passes the candidates to find_module, opens the
 * first that is a regular file and asks its entry point for a Module of this program's interface
 * version. A step that fails throws a cannot_open RunFailure through refuse. The Module's code
 * lives in the library, so it is destroyed before the library is closed.
 */
#include "netcdf/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "core/quoted.h"

#ifndef STATIONSPEC_NETCDF_MODULE_FILE
#define STATIONSPEC_NETCDF_MODULE_FILE "stationspec-netcdf.so"
#endif
// The installation's module folder, from the folder the program is installed in.
#ifndef STATIONSPEC_NETCDF_MODULE_FOLDER
#define STATIONSPEC_NETCDF_MODULE_FOLDER "../lib/stationspec"
#endif

namespace stationspec::netcdf {

namespace {

std::string running_program() {
    std::string path(4096, '\0');
    // readlink writes no terminating NUL and cuts a longer path without saying so. A length equal
    // to the buffer's 4096 may be a cut path, so it is given up as unknown, like an error.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size()) return {};
    path.resize(std::size_t(length));
    return path;
}

[[noreturn]] void refuse(std::string message) {
    throw core::RunFailure(core::Failure{core::FailureKind::cannot_open, {}, 0, std::move(message)});
}

}  // namespace

bool module_built() {
#if STATIONSPEC_NETCDF
    return true;
#else
    return false;
#endif
}

const char* module_file_name() { return STATIONSPEC_NETCDF_MODULE_FILE; }

std::vector<std::string> module_candidates(const std::string& program_path) {
    const std::string program = program_path.empty() ? running_program() : program_path;
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string folder = program.substr(0, slash + 1);
    const std::string installed = STATIONSPEC_NETCDF_MODULE_FOLDER;
    std::vector<std::string> candidates;
    // The program's path has no links in it (the system resolved them), so that a ".."
    // can be taken off as written.
    const std::filesystem::path library = installed.starts_with('/') ? installed : folder + installed;
    // With the program at /opt/s/bin/prog and the default names, this gives
    // /opt/s/lib/stationspec/stationspec-netcdf.so, and the next line
    // /opt/s/bin/stationspec-netcdf.so.
    candidates.push_back((library / module_file_name()).lexically_normal().string());
    candidates.push_back(folder + module_file_name());
    return candidates;
}

std::string find_module(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return candidate;
    }
    return {};
}

std::shared_ptr<const LoadedModule> LoadedModule::load() { return load(module_candidates()); }

std::shared_ptr<const LoadedModule> LoadedModule::load(const std::vector<std::string>& candidates) {
    const std::string path = find_module(candidates);
    // An empty list leaves path empty too, so it is tested first to get its own message.
    if (candidates.empty()) {
        refuse("the NetCDF module cannot be looked for: the program does not know its own path (/proc/self/exe)");
    }
    if (path.empty()) {
        std::string looked;
        for (const std::string& candidate : candidates) looked += (looked.empty() ? "" : " or ") + candidate;
        refuse("the NetCDF module is missing (there is no " + looked + "): this installation reads no NetCDF files");
    }
    // Kept mapped to the end of the run: the NetCDF library and those under it register
    // work for the process's exit, which must find their code still there.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        refuse("the NetCDF module " + core::in_quotes(path) + " does not load (" + (why ? why : "no reason given") +
               "): the NetCDF library, or a library it needs, is missing");
    }
    auto entry = reinterpret_cast<ModuleEntryPoint>(::dlsym(handle, module_entry_point));
    Module* made = entry ? entry(module_interface_version) : nullptr;
    if (made == nullptr || made->interface_version() != module_interface_version) {
        // The Module's destructor is code of the library and must run before dlclose. Deleting a
        // null pointer, left by a missing entry point or a refused version, does nothing.
        delete made;
        ::dlclose(handle);
        refuse("the NetCDF module " + core::in_quotes(path) + " is not this program's (another build or version)");
    }
    return std::shared_ptr<const LoadedModule>(new LoadedModule(path, handle, std::unique_ptr<Module>(made)));
}

LoadedModule::LoadedModule(std::string path, void* handle, std::unique_ptr<Module> module)
    : path_(std::move(path)), handle_(handle), module_(std::move(module)) {}

LoadedModule::~LoadedModule() {
    // Members are destroyed only after this body, which would be after dlclose, so the Module is
    // let go by hand first.
    module_.reset();
    ::dlclose(handle_);
}

}  // namespace stationspec::netcdf
