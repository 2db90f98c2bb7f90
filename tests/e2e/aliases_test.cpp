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
// The stamps in the three names lie six hours apart, the step that the answers and arguments below
// give, so a run that starts at the first file goes on to the second and the third.
const std::string first_name = "st198001010000.spc";
const std::string second_name = "st198001010600.spc";
const std::string third_name = "st198001011200.spc";

// Three stations for one time step. The middle one, 2 3, is the one that the dialogue and the
// command lines ask for.
std::string step_file(int stamp) {
    return spectrum_file(3, 35, 270.0, frequencies,
                         {record(stamp, 1, 1, 3, 35), record(stamp, 2, 3, 3, 35, 0.5), record(stamp, 4, 4, 3, 35)});
}

// Only the model spectrum's name varies; the table and series names are derived from it, so one
// answer puts three output files to the test.
std::string dialogue(const std::string& eng) {
    return first_name + "\n0\n99999999\n6\n" + eng + "\n2 3\n20\n10\n190\n";
}

// How far the run got before the refusal: what the console shows then.
enum class RefusedAt { before_the_outputs, at_their_opening };

// The console text is compared whole, so it also proves that nothing was printed after the point
// of refusal. A clash with the first file or the answers file stops the run before the station
// prompts; one between outputs, or with a later file, stops it after the banner.
std::string console_up_to(RefusedAt at) {
    std::string text = run_window_prompts();
    if (at == RefusedAt::before_the_outputs) return text;
    return text + station_prompts() + banner("   180.0000    ");
}

TEST(Aliases, EveryOtherNameForAnInputOrForAnotherOutputIsRefusedAndTheInputsStayWhole) {
    using Setup = std::function<void(const fs::path&)>;
    // The lambda copies both names, since it runs long after this call has returned. A relative
    // symlink target is resolved from the link's own folder, so a bare name points to the file
    // beside it.
    auto symlink = [](std::string target, std::string link) {
        return Setup([=](const fs::path& folder) { fs::create_symlink(target, folder / link); });
    };
    // A hard link is made from an existing file, and its target is resolved from the working
    // directory, so the target needs the folder in front and must be written before the setup
    // runs.
    auto hard_link = [](std::string target, std::string link) {
        return Setup([=](const fs::path& folder) { fs::create_hard_link(folder / target, folder / link); });
    };
    struct Case {
        const char* what;
        // May be empty, when the output's name alone makes the clash.
        Setup setup;
        std::string eng;
        RefusedAt at;
        // Parts that must each appear on standard error.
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
             // The model spectrum exists beforehand, so the link leads to a real file with content
             // to lose. The case after this one has a link whose target does not exist yet and
             // would come into being only when the model spectrum is made.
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
         RefusedAt::at_their_opening,
         {"the output file \"" + second_name + "\" is the later time-step file \"" + second_name + "\""},
         {first_name, second_name, third_name}},
        {"the table a hard link to the next time-step file",
         hard_link(second_name, "out.txt"),
         "out.eng",
         RefusedAt::at_their_opening,
         {"the output file \"out.txt\" is the later time-step file \"" + second_name + "\""},
         {first_name, second_name, third_name}},
        {"the series a symlink to the file two steps on",
         symlink(third_name, "out.dat"),
         "out.eng",
         RefusedAt::at_their_opening,
         {"the output file \"out.dat\" is the later time-step file \"" + third_name + "\""},
         {first_name, second_name, third_name}},
        {"the answers, redirected from a file, the derived table",
         {},
         "x.eng",
         RefusedAt::before_the_outputs,
         {"the output file \"x.txt\" is the answers file on standard input \"", "x.txt\""},
         {first_name, second_name, third_name, "x.txt"}},
    };
    // Each case has a folder of its own, so links and files of one do not reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, step_file(80010100));
        write_file(folder / second_name, step_file(80010106));
        write_file(folder / third_name, step_file(80010112));
        // Runs after the three step files are written, because hard links need them to exist.
        if (c.setup) c.setup(folder);
        // Answers named by an output are given from a file of that name.
        const bool answers_in_folder =
            std::find(c.inputs_kept.begin(), c.inputs_kept.end(), "x.txt") != c.inputs_kept.end();
        // The station's name x.eng derives x.txt, the very file that holds the answers. It is
        // written before the snapshot, so it counts among the files that must stay as they are.
        if (answers_in_folder) write_file(folder / "x.txt", dialogue(c.eng));
        std::vector<std::string> before;
        // Read through the names the case lists, so that a change made through a link would show
        // in the file it leads to.
        for (const std::string& input : c.inputs_kept) before.push_back(read_file(folder / input));
        const auto files_before = snapshot(folder);

        // Here the shell opens x.txt as standard input and exec then puts the program in its
        // place, so the program's input is that very file and the exit status is its own.
        const RunResult result = answers_in_folder ? run_program(folder, "", "sh -c 'exec \"$0\" < x.txt'")
                                                   : run_program(folder, dialogue(c.eng));

        EXPECT_EQ(result.exit_status, 1);
        for (const std::string& part : c.said) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
        EXPECT_EQ(result.out, console_up_to(c.at));
        // The snapshot below covers the whole folder; this loop comes first to name the input that
        // was harmed.
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(read_file(folder / c.inputs_kept[k]), before[k]) << c.inputs_kept[k];
        }
        // Nothing made, nothing changed, nothing half made left behind.
        EXPECT_EQ(snapshot(folder), files_before);
    }
}

// The command line's inputs: the stations table, and every later file of a list.
TEST(Aliases, AnOutputThatIsTheStationsTableOrALaterFileOfAListIsRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        // Makes the files and links the case needs, then gives the command line. It is called once
        // the step files exist, and before the snapshot, so what it makes counts as already there.
        std::function<std::vector<std::string>(const fs::path&)> prepare;  // gives the arguments
        std::string said;
    } cases[] = {
        {"the derived table of a station the stations table",
         [](const fs::path& folder) {
             // The station's output x.eng derives x.txt, which is the table being read.
             write_file(folder / "x.txt", "2 3 20 10 190 x.eng\n");
             return std::vector<std::string>{"--first", first_name, "--step", "6", "--stations", "x.txt"};
         },
         "the output file \"x.txt\" is the stations table \"x.txt\" and would overwrite it"},
        {"a station's series a symlink to the stations table in another folder",
         [](const fs::path& folder) {
             write_file(folder / "tables" / "stations", "2 3 20 10 190 out.eng\n");
             // The link lies in the run's folder and its target is relative to it, so out.dat,
             // derived from out.eng, leads into the folder tables.
             fs::create_symlink("tables/stations", folder / "out.dat");
             return std::vector<std::string>{"--first", first_name, "--step", "6", "--stations", "tables/stations"};
         },
         "the output file \"out.dat\" is the stations table \"tables/stations\""},
        {"the model spectrum a hard link to the last file of a list",
         [](const fs::path& folder) {
             // The clash is with the last of three listed files, not the next one, so looking only
             // one step ahead would miss it.
             fs::create_hard_link(folder / third_name, folder / "out.eng");
             return std::vector<std::string>{"--files",   first_name, second_name, third_name, "--step",   "6",
                                             "--station", "2,3",      "--depth",   "20",       "--output", "out.eng"};
         },
         "the output file \"out.eng\" is the later time-step file \"" + third_name + "\""},
        {"the table the next file of a named series",
         [](const fs::path& folder) {
             // No later file is given here: the second name follows from the first and the step of
             // 6 hours, and out.txt is derived from out.eng.
             fs::create_symlink(second_name, folder / "out.txt");
             return std::vector<std::string>{"--first", first_name, "--step", "6",        "--station",
                                             "2,3",     "--depth",  "20",     "--output", "out.eng"};
         },
         "the output file \"out.txt\" is the later time-step file \"" + second_name + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_folder();
        write_file(folder / first_name, step_file(80010100));
        write_file(folder / second_name, step_file(80010106));
        write_file(folder / third_name, step_file(80010112));
        const std::vector<std::string> arguments = c.prepare(folder);
        const auto files_before = snapshot(folder);

        const RunResult result = run_with(folder, arguments);

        EXPECT_EQ(result.exit_status, 1) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // Equal snapshots mean that no output was made, not even one that clashed with nothing.
        EXPECT_EQ(snapshot(folder), files_before);
    }
}

TEST(Aliases, OutputsThatAreOnlyAlikeInNameAreStillWritten) {
    // A file of the same name in another folder is another file.
    const fs::path folder = scratch_folder();
    // The folder holds only the first time step, and a run that finds no next file still ends with
    // status 0.
    write_file(folder / first_name, step_file(80010100));
    // Same name and same content as the input, but a separate file. Only a comparison of the files
    // themselves tells the two apart, and this one may be written over.
    write_file(folder / "elsewhere" / first_name, step_file(80010100));
    const RunResult result = run_program(folder, dialogue("elsewhere/" + first_name));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The 18 lines are those of the new output, so the file that was there has been replaced,
    // while the input of the same name below keeps its content.
    EXPECT_EQ(count_lines(read_file(folder / "elsewhere" / first_name)), 2 + 16);
    EXPECT_EQ(read_file(folder / first_name), step_file(80010100));
}

}  // namespace
