// The run report read back and held against the files it describes: the files read and
// their sizes, each station's outputs, steps, stamps and end, the energy the rotation
// and the depth transform kept, and a stopped run that says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

// Just enough JSON to read a report back: objects, arrays, strings (with the escapes a
// report writes), numbers, true, false, null.
struct Json {
    using Object = std::map<std::string, Json>;
    using Array = std::vector<Json>;
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> value;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
    double number() const { return std::get<double>(value); }
    const std::string& text() const { return std::get<std::string>(value); }
    const Array& array() const { return *std::get<std::shared_ptr<Array>>(value); }
    const Json& operator[](const std::string& key) const {
        const Object& object = *std::get<std::shared_ptr<Object>>(value);
        const auto found = object.find(key);
        if (found == object.end()) throw std::runtime_error("no member " + key);
        return found->second;
    }
};

class JsonReader {
public:
    explicit JsonReader(std::string text) : text_(std::move(text)) {}

    Json document() {
        Json json = value();
        blanks();
        if (at_ != text_.size()) throw std::runtime_error("text after the document");
        return json;
    }

private:
    void blanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    char next() {
        blanks();
        if (at_ >= text_.size()) throw std::runtime_error("the document ends early");
        return text_[at_];
    }
    void expect(char c) {
        if (next() != c) throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(at_));
        ++at_;
    }
    std::string string() {
        expect('"');
        std::string result;
        while (text_.at(at_) != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                c = text_.at(at_++);
                if (c == 'u') {
                    result.push_back(char(std::stoi(text_.substr(at_, 4), nullptr, 16)));
                    at_ += 4;
                    continue;
                }
                if (c == 'n') c = '\n';
            }
            result.push_back(c);
        }
        ++at_;
        return result;
    }
    Json value() {
        const char c = next();
        if (c == '{') {
            ++at_;
            auto object = std::make_shared<Json::Object>();
            if (next() == '}') return ++at_, Json{object};
            do {
                const std::string key = string();
                expect(':');
                (*object)[key] = value();
            } while (next() == ',' && ++at_);
            expect('}');
            return Json{object};
        }
        if (c == '[') {
            ++at_;
            auto array = std::make_shared<Json::Array>();
            if (next() == ']') return ++at_, Json{array};
            do {
                array->push_back(value());
            } while (next() == ',' && ++at_);
            expect(']');
            return Json{array};
        }
        if (c == '"') return Json{string()};
        for (const auto& [word, json] :
             {std::pair{"null", Json{nullptr}}, {"true", Json{true}}, {"false", Json{false}}}) {
            if (text_.compare(at_, std::strlen(word), word) == 0) {
                at_ += std::strlen(word);
                return json;
            }
        }
        std::size_t used = 0;
        const double number = std::stod(text_.substr(at_), &used);
        at_ += used;
        return Json{number};
    }

    std::string text_;
    std::size_t at_ = 0;
};

Json read_report(const fs::path& path) { return JsonReader(read_file(path)).document(); }

const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::vector<int> stamps = {80010100, 80010106, 80010112};

std::string step_file_name(int stamp) { return "st19" + std::to_string(stamp) + "00.spc"; }

// Station 2,3 has its energy in bin 18 alone, the centre of the half plane; station 4,4
// in bin 35, at its edge. Station 6,6 is in the first file only.
std::string step_file(int stamp) {
    std::vector<FixtureRecord> records = {record(stamp, 2, 3, 3, 35, 0.5, 18), record(stamp, 4, 4, 3, 35, 0.5, 35)};
    if (stamp == stamps.front()) records.push_back(record(stamp, 6, 6, 3, 35));
    return spectrum_file(3, 35, 270.0, frequencies, records);
}

// The stamps in the spectral table's rows, after its two header lines.
std::vector<std::string> table_stamps(const std::string& table) {
    std::istringstream lines(table);
    std::vector<std::string> result;
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2) continue;
        std::istringstream fields(line);
        std::string field;
        for (int k = 0; k < 4; ++k) fields >> field;
        result.push_back(field);
    }
    return result;
}

// cos(angle)^ln(station/boundary), as the transform multiplies a bin.
double depth_factor(double angle_degrees, double station, double boundary) {
    return std::pow(std::cos(angle_degrees * M_PI / 180.0), std::log(station / boundary));
}

TEST(RunReport, DescribesTheFilesReadAndEachStationsFiles) {
    const fs::path folder = scratch_folder();
    for (int stamp : stamps) write_file(folder / step_file_name(stamp), step_file(stamp));
    // a: turned by 10 degrees (two bins) and through the depth transform; b: as the
    // hindcast has it; c: turned alike, so that its bin 35 leaves the half plane; d: a
    // station of the first file only; e: one in no file, the run's one failure.
    write_file(folder / "stations.txt",
               "2 3 20 10 190 a.eng\n2 3 15 0 0 b.eng\n4 4 10 20 190 c.eng\n6 6 20 0 0 d.eng\n8 8 20 0 0 e.eng\n");
    const std::vector<std::string> arguments = {
        "--first",    step_file_name(stamps.front()), "--step", "6", "--stations", "stations.txt", "--report",
        "report.json"};
    const RunResult result = run_with(folder, arguments);
    ASSERT_EQ(result.exit_status, 1) << result.err;

    const Json report = read_report(folder / "report.json");
    EXPECT_EQ(report["program"]["name"].text(), "stationspec");
    EXPECT_FALSE(report["program"]["version"].text().empty());
    std::vector<std::string> decoders;
    for (const Json& decoder : report["program"]["decoders"].array()) decoders.push_back(decoder.text());
    std::vector<std::string> built;
#if STATIONSPEC_GZIP
    built.emplace_back("gzip");
#endif
#if STATIONSPEC_ZSTD
    built.emplace_back("zstd");
#endif
#if STATIONSPEC_XZ
    built.emplace_back("xz");
#endif
#if STATIONSPEC_BZIP2
    built.emplace_back("bzip2");
#endif
#if STATIONSPEC_NETCDF
    built.emplace_back("NetCDF");
#endif
    EXPECT_EQ(decoders, built);
    EXPECT_EQ(report["schema_version"].number(), 1);
    const Json::Array& command_line = report["command_line"].array();
    ASSERT_EQ(command_line.size(), arguments.size() + 1);
    for (std::size_t k = 0; k < arguments.size(); ++k) EXPECT_EQ(command_line[k + 1].text(), arguments[k]);

    const Json& series = report["series"];
    EXPECT_EQ(series["first"].text(), step_file_name(stamps.front()));
    EXPECT_EQ(series["start"].number(), 0);
    EXPECT_EQ(series["end"].number(), 99999999);
    EXPECT_EQ(series["step_hours"].number(), 6);
    const Json::Array& files = series["files_read"].array();
    ASSERT_EQ(files.size(), stamps.size());
    double bytes = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(files[k]["path"].text(), step_file_name(stamps[k]));
        EXPECT_EQ(files[k]["bytes"].number(), double(fs::file_size(folder / step_file_name(stamps[k]))));
        bytes += files[k]["bytes"].number();
    }

    const Json::Array& stations = report["stations"].array();
    ASSERT_EQ(stations.size(), 5u);
    double steps = 0;
    const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
    for (std::size_t k = 0; k < stations.size(); ++k) {
        SCOPED_TRACE(names[k]);
        const Json& station = stations[k];
        EXPECT_EQ(station["outputs"]["model_spectrum"].text(), names[k] + ".eng");
        EXPECT_EQ(station["outputs"]["spectral_table"].text(), names[k] + ".txt");
        EXPECT_EQ(station["outputs"]["parameter_series"].text(), names[k] + ".dat");
        const fs::path table = folder / (names[k] + ".txt");
        const std::vector<std::string> written =
            fs::exists(table) ? table_stamps(read_file(table)) : std::vector<std::string>{};
        EXPECT_EQ(station["steps_written"].number(), double(written.size()));
        steps += station["steps_written"].number();
        if (written.empty()) {
            EXPECT_TRUE(station["first_stamp_written"].is_null());
            EXPECT_TRUE(station["last_stamp_written"].is_null());
        } else {
            EXPECT_EQ(station["first_stamp_written"].text(), written.front());
            EXPECT_EQ(station["last_stamp_written"].text(), written.back());
        }
    }
    EXPECT_EQ(stations[0]["ni"].number(), 2);
    EXPECT_EQ(stations[0]["nj"].number(), 3);
    EXPECT_EQ(stations[0]["depth"].number(), 20);
    EXPECT_EQ(stations[0]["boundary_depth"].number(), 10);
    EXPECT_EQ(stations[0]["azimuth"].number(), 190);
    EXPECT_EQ(stations[1]["azimuth"].number(), 0);
    EXPECT_EQ(stations[0]["directions"].text(), "from");
    EXPECT_EQ(stations[0]["ended"].text(), "file " + step_file_name(80010118) + " missing");
    EXPECT_TRUE(stations[0]["message"].is_null());
    EXPECT_EQ(stations[3]["ended"].text(), "station not in file " + step_file_name(stamps[1]));
    EXPECT_EQ(stations[4]["ended"].text(), "station not in file " + step_file_name(stamps[0]));
    EXPECT_NE(stations[4]["message"].text().find("station 8,8 is not in the first time-step file"), std::string::npos);

    // Bin 18 turned two bins on lies at 10 degrees, whole within the half plane.
    const Json& a = stations[0];
    EXPECT_EQ(a["rotation_angle"].number(), -10);
    EXPECT_FLOAT_EQ(float(a["depth_exponent"].number()), float(std::log(2.0)));
    for (const char* figure : {"least", "median", "most"}) {
        EXPECT_FLOAT_EQ(float(a["energy_kept"]["rotation"][figure].number()), 1.0f) << figure;
        EXPECT_NEAR(a["energy_kept"]["depth_transform"][figure].number(), depth_factor(10, 20, 10), 1e-6) << figure;
    }
    const Json& b = stations[1];
    EXPECT_TRUE(b["rotation_angle"].is_null());
    EXPECT_EQ(b["depth_exponent"].number(), 0);
    EXPECT_TRUE(b["energy_kept"]["rotation"].is_null());
    EXPECT_TRUE(b["energy_kept"]["depth_transform"].is_null());
    // Bin 35 turned out of the half plane: nothing is left for the transform to act on.
    const Json& c = stations[2];
    EXPECT_EQ(c["rotation_angle"].number(), -10);
    EXPECT_EQ(c["energy_kept"]["rotation"]["most"].number(), 0);
    EXPECT_TRUE(c["energy_kept"]["depth_transform"].is_null());
    // A station none of whose steps keeps any energy fails, its files whole.
    EXPECT_NE(c["message"].text().find("energy in the half plane of the azimuth"), std::string::npos)
        << c["message"].text();
    EXPECT_EQ(c["empty_steps"].number(), c["steps_written"].number());
    EXPECT_EQ(a["empty_steps"].number(), 0);

    const Json& totals = report["totals"];
    EXPECT_EQ(totals["stations"].number(), 5);
    EXPECT_EQ(totals["stations_failed"].number(), 2);
    EXPECT_EQ(totals["steps_written"].number(), steps);
    EXPECT_EQ(totals["files_read"].number(), double(stamps.size()));
    EXPECT_EQ(totals["bytes_read"].number(), bytes);
    EXPECT_EQ(totals["exit_status"].number(), 1);
    EXPECT_TRUE(totals["stopped_by"].is_null());
    EXPECT_TRUE(totals["failure"].is_null());
    EXPECT_GE(report["times"]["seconds"].number(), 0);
    EXPECT_EQ(report["times"]["started"].text().size(), std::string("2026-01-01T00:00:00Z").size());
    // Written whole under another name first, which is gone.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, stamps.size() + 1 + 1 + 4 * 3);
}

// A folder named in Latin-1 (é as the one byte E9): the report stays UTF-8 that every
// JSON reader takes, the bad byte as U+FFFD, the exact bytes beside it in base64.
TEST(RunReport, APathThatIsNotUtf8IsWrittenReplacedWithItsBytesBeside) {
    const fs::path folder = scratch_folder();
    for (int stamp : stamps) write_file(folder / step_file_name(stamp), step_file(stamp));
    const std::string latin = "d\xE9p";
    fs::create_directories(folder / latin);
    const RunResult result =
        run_with(folder, {"--first", step_file_name(stamps.front()), "--step", "6", "--station", "2,3", "--depth", "20",
                          "--output", latin + "/a.eng", "--report", "r.json"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string text = read_file(folder / "r.json");
    EXPECT_EQ(text.find(latin), std::string::npos) << "a byte that is no UTF-8 is in the report";
    const Json report = read_report(folder / "r.json");
    const Json& outputs = report["stations"].array().at(0)["outputs"];
    EXPECT_EQ(outputs["model_spectrum"].text(), "d\xEF\xBF\xBDp/a.eng");
    EXPECT_EQ(outputs["model_spectrum_bytes"].text(), "ZOlwL2EuZW5n");
    EXPECT_EQ(outputs["spectral_table_bytes"].text(), "ZOlwL2EudHh0");
    const Json::Array& arguments = report["command_line_bytes"].array();
    ASSERT_EQ(arguments.size(), 13u);
    EXPECT_TRUE(arguments[1].is_null());
    EXPECT_EQ(arguments[10].text(), "ZOlwL2EuZW5n");
    EXPECT_EQ(report["series"]["files_read"].array().size(), stamps.size());
    // Where Python is at hand, its strict reader takes the report too.
    const std::string python = "python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' '" +
                               (folder / "r.json").string() + "' 2>/dev/null";
    if (std::system("python3 -c '' 2>/dev/null") == 0) {
        EXPECT_EQ(std::system(python.c_str()), 0);
    }
}

TEST(RunReport, ARunThatFailsAtItsFirstFileStillReportsWhy) {
    const fs::path folder = scratch_folder();
    const RunResult result = run_with(folder, {"--first", "st198001010000.spc", "--step", "6", "--station", "2,3",
                                               "--depth", "20", "--output", "a.eng", "--report", "r.json"});
    ASSERT_EQ(result.exit_status, 1);
    const Json report = read_report(folder / "r.json");
    EXPECT_EQ(report["totals"]["exit_status"].number(), 1);
    EXPECT_NE(report["totals"]["failure"].text().find("cannot open the first time-step file"), std::string::npos);
    EXPECT_EQ(report["series"]["files_read"].array().size(), 0u);
    EXPECT_EQ(report["stations"].array().size(), 1u);
}

// The first file is a FIFO (later files must be regular): the test's writer opens it only
// once the run is reading it, and so holding its stops; the stop is sent before the file's
// text, so it lands while the run is in its first pass: the run ends after that pass, and
// the report, written at the stop, says so.
TEST(RunReport, AStoppedRunSaysSoWithTheStepsItWrote) {
    const fs::path folder = scratch_folder();
    const fs::path fifo = folder / step_file_name(stamps[0]);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_file(folder / step_file_name(stamps[1]), step_file(stamps[1]));
    StartedProgram program(folder, "", {},
                           {"--first", step_file_name(stamps[0]), "--step", "6", "--station", "2,3", "--depth", "20",
                            "--output", "a.eng", "--jobs", "1", "--report", "r.json"});
    // Opened without waiting, again and again, so that a run that never reads it fails the
    // test instead of hanging it.
    int writer = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         writer < 0 && std::chrono::steady_clock::now() < deadline;) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(writer, 0) << "the run never opened its first file";
    ::kill(program.pid(), SIGTERM);
    ::fcntl(writer, F_SETFL, 0);
    const std::string text = step_file(stamps[0]);
    ASSERT_EQ(::write(writer, text.data(), text.size()), ssize_t(text.size()));
    ::close(writer);
    const RunResult result = program.wait();
    ASSERT_EQ(result.exit_status, 143) << result.err;

    const Json report = read_report(folder / "r.json");
    EXPECT_EQ(report["totals"]["stopped_by"].text(), "SIGTERM");
    EXPECT_EQ(report["totals"]["exit_status"].number(), 143);
    const Json& station = report["stations"].array().at(0);
    EXPECT_EQ(station["steps_written"].number(), 1);
    EXPECT_EQ(station["last_stamp_written"].text(), std::to_string(stamps[0]));
    EXPECT_EQ(station["ended"].text(), "interrupted");
    EXPECT_EQ(report["series"]["files_read"].array().size(), 1u);
    const std::string series = read_file(folder / "a.dat");
    EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), 1) << series;
}

// A run that waits on a file that never ends is ended by the stop itself, at once; the
// report is written all the same, with nothing converted.
TEST(RunReport, ARunStoppedWhileItWaitsSaysSoToo) {
    const fs::path folder = scratch_folder();
    const fs::path fifo = folder / step_file_name(stamps[0]);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StartedProgram program(folder, "", {},
                           {"--first", step_file_name(stamps[0]), "--step", "6", "--station", "2,3", "--depth", "20",
                            "--output", "a.eng", "--jobs", "1", "--report", "r.json"});
    int writer = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         writer < 0 && std::chrono::steady_clock::now() < deadline;) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(writer, 0) << "the run never opened its first file";
    // The header only: the run waits for the records that never come.
    const std::string text = step_file(stamps[0]);
    const std::string header = text.substr(0, text.find("\n  " + std::to_string(stamps[0])) + 1);
    ASSERT_EQ(::write(writer, header.data(), header.size()), ssize_t(header.size()));
    ::kill(program.pid(), SIGTERM);
    const RunResult result = program.wait();
    ::close(writer);
    ASSERT_EQ(result.exit_status, 143) << result.err;

    const Json report = read_report(folder / "r.json");
    EXPECT_EQ(report["totals"]["stopped_by"].text(), "SIGTERM");
    EXPECT_EQ(report["totals"]["exit_status"].number(), 143);
    EXPECT_EQ(report["stations"].array().at(0)["steps_written"].number(), 0);
    EXPECT_EQ(report["stations"].array().at(0)["ended"].text(), "interrupted");
}

}  // namespace
