// The request's stations whose outputs are the first spectrum file or one another's are
// refused before the run, naming the stations as the request named them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "engine/series_engine.h"
#include "support/scratch.h"

namespace stationspec::engine {
namespace {

namespace fs = std::filesystem;

// Throws a station's failure on instead of noting it, so that one reported while the engine is
// being built would reach the catch in refusal() and not pass unnoticed.
class NoFront final : public SeriesFront {
public:
    void station_failed(std::size_t, const core::RunFailure& failure) override { throw failure; }
};

struct Station {
    std::string label;
    std::string eng, txt, dat;
};

// The refusal of a run of these stations over first, or nothing when none is refused up front.
std::optional<core::Failure> refusal(const std::string& first, const std::vector<Station>& stations) {
    // An empty label stands for a station the request did not name; the last case of the test
    // below relies on it.
    SeriesPlan plan;
    plan.first = SeriesName::path(first);
    plan.timing = AnswerTiming::request;
    std::vector<StationSpec> specs;
    for (const Station& station : stations) {
        StationSpec spec;
        spec.outputs = {station.eng, station.txt, station.dat};
        spec.label = station.label;
        specs.push_back(spec);
    }
    // Declared before the engine, so that it outlives the engine it is handed to.
    NoFront front;
    try {
        // Building the engine is the whole trial: no run is started, so a refusal caught here came
        // before any station's work. Exceptions of other types pass through and fail the test.
        const SeriesEngine engine(plan, specs, front);
    } catch (const core::RunFailure& failure) {
        // The optional holds its own copy, which stays valid once the caught exception is gone.
        return failure.failure();
    }
    return std::nullopt;
}

TEST(ClashingOutputs, AreRefusedAsTheRequestNamedTheStations) {
    const test_support::ProcessScratch scratch("clashing_outputs_");
    const fs::path folder = scratch.root();
    // The folder has to exist for "sub/../a.eng" to lead to the same file as "a.eng": the system
    // resolves "sub" before it steps back up.
    fs::create_directories(folder / "sub");
    const std::string first = (folder / "st198001010000.spc").string();
    // The unnamed stream closes at the end of this statement, so the file is there with its text
    // before an engine looks at it.
    std::ofstream(first) << "spectra\n";
    const auto in = [&](const std::string& name) { return (folder / name).string(); };
    const std::string line1 = "the stations table s.txt, line 1";
    const std::string line3 = "the stations table s.txt, line 3";
    struct Case {
        const char* what;
        std::vector<Station> stations;
        std::string said;  // the whole message
    } cases[] = {
        {"two stations writing one file by two names",
         {{line1, in("a.eng"), in("a.txt"), in("a.dat")}, {line3, in("sub/../a.eng"), in("b.txt"), in("b.dat")}},
         line3 + ": the output file \"" + in("sub/../a.eng") + "\" is also an output of " + line1 +
             "; each station needs output files of its own"},
        {"an output over the first spectrum file",
         {{line1, in("a.eng"), in("a.txt"), in("a.dat")},
          {line3, in("b.eng"), in("sub/../st198001010000.spc"), in("b.dat")}},
         line3 + ": the output file \"" + in("sub/../st198001010000.spc") + "\" would overwrite the spectrum file \"" +
             first + "\"; choose another output name"},
        {"one station's two outputs one file",
         {{"--output", in("x.eng"), in("x.eng"), in("x.dat")}},
         "--output: the output files \"" + in("x.eng") + "\" and \"" + in("x.eng") +
             "\" are one file by two names, which would mix their lines; choose another output name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<core::Failure> refused = refusal(first, c.stations);
        // Ends the test when nothing was refused, since the lines below read through the optional.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, core::FailureKind::refused_request);
        EXPECT_EQ(refused->message, c.said);
    }
    // Stations without labels are left to the engine's checks of files, which name no station.
    const std::optional<core::Failure> unlabelled =
        refusal(first, {{"", in("a.eng"), in("a.txt"), in("a.dat")}, {"", in("a.eng"), in("b.txt"), in("b.dat")}});
    ASSERT_TRUE(unlabelled);
    EXPECT_EQ(unlabelled->kind, core::FailureKind::refused_alias);
}

}  // namespace
}  // namespace stationspec::engine
