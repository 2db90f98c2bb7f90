// The module's entry point and the registry of its readers and writer.
#include <netcdf.h>

#include <new>

#include "core/quoted.h"
#include "netcdf/classic_extent.h"
#include "netcdf/module/readers.h"

namespace stationspec::netcdf {

namespace {

// In the order they are asked; the first is also the one that reports a file no reader
// takes.
const ReaderEntry* registered_readers(std::size_t& count) {
    static const ReaderEntry readers[] = {ww3_reader(), era5_reader(), swan_reader()};
    count = std::size(readers);
    return readers;
}

const WriterEntry registered_writer = spectra_writer();

core::Failure failure_of(const std::exception& error, const std::string& path) {
    if (const auto* failure = dynamic_cast<const core::RunFailure*>(&error)) return failure->failure();
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return {core::FailureKind::out_of_memory, path, 0, "no room to read " + core::in_quotes(path)};
    }
    return {core::FailureKind::internal, path, 0, "NetCDF file " + core::in_quotes(path) + ": " + error.what()};
}

class RegisteredModule final : public Module {
public:
    int interface_version() const override { return module_interface_version; }

    std::vector<std::string> reader_names() const override {
        std::size_t count = 0;
        const ReaderEntry* readers = registered_readers(count);
        std::vector<std::string> names;
        for (std::size_t k = 0; k < count; ++k) names.emplace_back(readers[k].name);
        return names;
    }

    Opened<PointSpectra> open_spectra(const std::string& path, const ReadChoices& choices) const override {
        Opened<PointSpectra> opened;
        try {
            std::size_t count = 0;
            const ReaderEntry* readers = registered_readers(count);
            const ReaderEntry* chosen = &readers[0];
            // A classic header is read first: the library takes memory for whatever it
            // declares, and reads a file cut short as if its missing values were fill values.
            if (std::optional<core::Failure> fault = classic_file_fault(path))
                throw core::RunFailure(std::move(*fault));
            int id = -1;
            if (nc_open(path.c_str(), NC_NOWRITE, &id) == NC_NOERR) {
                for (std::size_t k = 0; k < count; ++k) {
                    if (readers[k].takes(id)) {
                        chosen = &readers[k];
                        break;
                    }
                }
                nc_close(id);
            }
            opened.object = chosen->open(path, choices);
        } catch (const std::exception& error) {
            opened.failure = failure_of(error, path);
        }
        return opened;
    }

    Opened<SpectraWriter> create_writer(const WriterPlan& plan) const override {
        Opened<SpectraWriter> created;
        if (registered_writer.create == nullptr) {
            created.failure =
                core::Failure{core::FailureKind::cannot_open, plan.path, 0,
                              "this NetCDF module writes no NetCDF output (" + core::in_quotes(plan.path) + ")"};
            return created;
        }
        try {
            created.object = registered_writer.create(plan);
        } catch (const std::exception& error) {
            created.failure = failure_of(error, plan.path);
        }
        return created;
    }
};

}  // namespace

}  // namespace stationspec::netcdf

// The one symbol the module exports.
extern "C" __attribute__((visibility("default"))) stationspec::netcdf::Module* stationspec_netcdf_module(
    int interface_version) {
    if (interface_version != stationspec::netcdf::module_interface_version) return nullptr;
    return new (std::nothrow) stationspec::netcdf::RegisteredModule();
}
