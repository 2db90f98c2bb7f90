// Output names that are other names for an input, or for each other: every form is caught
// by comparing files rather than names, before the file it would destroy is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace {

using namespace e2e;

const std::vector<double> frequencies = {0.05, 0.10, 0.15};
const std::string first_name = "st198001010000.spc";
const std::string second_name = "st198001010600.spc";

std::string step_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies,
                         {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35, 0.5), record(stamp, 4, 4, 3, 35)});
}

std::string dialogue(const std::string& eng) {
    return first_name + "\n0\n99999999\n6\n" + eng + "\n2 3\n20\n10\n190\n";
}

int count_lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// How far the run got before the refusal: what the console shows then.
enum class RefusedAt { before_the_outputs, at_their_opening, at_the_later_file };

std::string console_up_to(RefusedAt at) {
    std::string text = run_window_prompts();
    if (at == RefusedAt::before_the_outputs) return text;
    text += station_prompts() + banner("   180.0000    ");
    if (at == RefusedAt::at_their_opening) return text;
    return text + next_name_line(second_name);
}

TEST(Aliases, EveryOtherNameForAnInputOrForAnotherOutputIsRefusedAndTheInputsStayWhole) {
    using Setup = std::function<void(const fs::path&)>;
    auto symlink = [](std::string target, std::string link) {
        return Setup([=](const fs::path& folder) { fs::create_symlink(target, folder / link); });
    };
    auto hard_link = [](std::string target, std::string link) {
        return Setup([=](const fs::path& folder) { fs::create_hard_link(folder / target, folder / link); });
    };
    struct Case {
        const char* what;
        Setup setup;
        std::string eng;
        RefusedAt at;
        std::vector<std::string> said;
        std::vector<std::string> inputs_kept;  // the inputs that no output may touch
    } cases[] = {
        {"the first file with ./ in front",
         {},
         "./" + first_name,
         RefusedAt::before_the_outputs,
         {"\"./" + first_name + "\"", "\"" + first_name + "\"", "another name for the first spectrum file"},
         {first_name, second_name}},
        {"a symlink to the first file",
         symlink(first_name, "link.eng"),
         "link.eng",
         RefusedAt::before_the_outputs,
         {"\"link.eng\"", "another name for the first spectrum file"},
         {first_name, second_name}},
        {"a hard link to the first file",
         hard_link(first_name, "hard.eng"),
         "hard.eng",
         RefusedAt::before_the_outputs,
         {"\"hard.eng\"", "another name for the first spectrum file"},
         {first_name, second_name}},
        {"a symlink through a folder",
         symlink(".", "here"),
         "here/" + first_name,
         RefusedAt::before_the_outputs,
         {"another name for the first spectrum file"},
         {first_name, second_name}},
        {"the derived table name a symlink to the first file",
         symlink(first_name, "out.txt"),
         "out.eng",
         RefusedAt::before_the_outputs,
         {"\"out.txt\"", "another name for the first spectrum file"},
         {first_name, second_name}},
        {"the derived series name a hard link to the first file",
         hard_link(first_name, "out.dat"),
         "out.eng",
         RefusedAt::before_the_outputs,
         {"\"out.dat\"", "another name for the first spectrum file"},
         {first_name, second_name}},
        {"the table a symlink to the existing model spectrum file",
         [](const fs::path& folder) {
             write_file(folder / "out.eng", "earlier content\n");
             fs::create_symlink("out.eng", folder / "out.txt");
         },
         "out.eng",
         RefusedAt::at_their_opening,
         {"\"out.eng\" (channel 18)", "\"out.txt\" (channel 15)", "one file by two names"},
         {first_name, second_name, "out.eng"}},
        {"the series a dangling symlink to the model spectrum file",
         symlink("out.eng", "out.dat"),
         "out.eng",
         RefusedAt::at_their_opening,
         {"\"out.eng\" (channel 18)", "\"out.dat\" (channel 19)", "one file by two names"},
         {first_name, second_name}},
        {"the model spectrum named as the next time-step file",
         {},
         second_name,
         RefusedAt::at_the_later_file,
         {"time-step file \"" + second_name + "\" is the model spectrum file \"" + second_name + "\" (channel 18)"},
         {first_name}},
        {"the table a hard link to the next time-step file",
         hard_link(second_name, "out.txt"),
         "out.eng",
         RefusedAt::at_the_later_file,
         {"time-step file \"" + second_name + "\" is the spectral table file \"out.txt\" (channel 15)"},
         {first_name}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, step_file(80010100));
        write_file(folder / second_name, step_file(80010106));
        if (c.setup) c.setup(folder);
        std::vector<std::string> before;
        for (const std::string& input : c.inputs_kept) before.push_back(read_file(folder / input));

        const RunResult result = run_program(folder, dialogue(c.eng));

        EXPECT_EQ(result.exit_status, 1);
        for (const std::string& part : c.said) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        EXPECT_EQ(result.out, console_up_to(c.at));
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(read_file(folder / c.inputs_kept[k]), before[k]) << c.inputs_kept[k];
        }
        if (c.at == RefusedAt::at_the_later_file) {
            // the first time step stays in every output, the alias included
            EXPECT_EQ(
                count_lines(read_file(folder / "out.dat")) + count_lines(read_file(folder / "st198001010600.dat")), 1);
            const std::string eng = c.eng == second_name ? second_name : "out.eng";
            EXPECT_EQ(count_lines(read_file(folder / eng)), 2 + 16);
        }
    }
}

TEST(Aliases, OutputsThatAreOnlyAlikeInNameAreStillWritten) {
    // A file of the same name in another folder is another file.
    const fs::path folder = scratch_folder();
    write_file(folder / first_name, step_file(80010100));
    write_file(folder / "elsewhere" / first_name, step_file(80010100));
    const RunResult result = run_program(folder, dialogue("elsewhere/" + first_name));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(count_lines(read_file(folder / "elsewhere" / first_name)), 2 + 16);
    EXPECT_EQ(read_file(folder / first_name), step_file(80010100));
}

}  // namespace
