/*
 * Turns the option table into a shell script held in one string, once for bash and once for zsh.
 * Both writers sort an option by its value text: empty means a flag, one of a few fixed words
 * means a path, a text with a bar means a choice, and the rest is a value with nothing to suggest.
 * The small helpers make that decision and join the names, so the two shells agree on what an
 * option takes. Nothing is kept between calls.
 */
#include "app/completion.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace stationspec::app {

namespace {

// The whole value must match one of these words, case included: "FILE" is a path, while
// "FILE|none" is not and falls through to the choice test. A new path word in the usage has to be
// added here to be completed by file name.
bool takes_path(const std::string& value) {
    constexpr std::array<std::string_view, 4> paths = {"PATH", "PATH...", "FILE", "FOLDER"};
    return std::find(paths.begin(), paths.end(), value) != paths.end();
}

// The words of a value "fail|end|keep", blank-separated; none for another value.
std::string choices(const std::string& value) {
    // The bar alone marks a choice, so an empty result tells the callers "not a choice". Blanks
    // suit both users of the result: the word list of compgen -W and zsh's "(fail end keep)".
    if (value.find('|') == std::string::npos) return {};
    std::string words = value;
    std::replace(words.begin(), words.end(), '|', ' ');
    return words;
}

std::string joined(const std::vector<std::string>& names, const char* between) {
    std::string text;
    // The separator goes in front of each name but the first: "-q" and "--quiet" with "|" give
    // "-q|--quiet", a bash case pattern.
    for (const std::string& name : names) text += (text.empty() ? "" : between) + name;
    return text;
}

// A description inside zsh's brackets and single quotes: no bracket, colon or quote.
std::string zsh_description(std::string text) {
    // Keeps the lead of a long description and drops the aside after it. With the first "(" or ";"
    // at index 30 the text shrinks to 30 characters; at index 20 or less it stays whole, so that
    // no mere stub is left. The blank before a cut is trimmed at the end.
    const std::size_t cut = text.find_first_of("(;");
    if (cut != std::string::npos && cut > 20) text.resize(cut);
    std::string plain;
    // A "]" would end the description early and a single quote would close the quoted argument
    // around it, so brackets turn into parentheses and quotes, colons and backslashes are dropped.
    for (const char c : text) {
        if (c == '[' || c == ']') {
            plain += c == '[' ? '(' : ')';
        } else if (c != '\'' && c != ':' && c != '\\') {
            plain += c;
        }
    }
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    return plain;
}

}  // namespace

std::string bash_completion(const std::vector<CompletedOption>& options) {
    std::vector<std::string> all;
    std::vector<std::string> paths;
    std::vector<std::string> values;
    std::string chosen;
    for (const CompletedOption& option : options) {
        all.insert(all.end(), option.names.begin(), option.names.end());
        // A flag takes no value, so it gets no case arm: the word after it is completed as if no
        // option stood before it.
        if (option.value.empty()) continue;
        if (takes_path(option.value)) {
            paths.insert(paths.end(), option.names.begin(), option.names.end());
        } else if (const std::string words = choices(option.value); !words.empty()) {
            // Each choice option needs an arm of its own, since its words differ; path options and
            // plain values can share one arm each.
            chosen += "        " + joined(option.names, "|") + ")\n            COMPREPLY=($(compgen -W \"" + words +
                      "\" -- \"$cur\"))\n            return ;;\n";
        } else {
            values.insert(values.end(), option.names.begin(), option.names.end());
        }
    }
    std::string script =
        "# bash completion for stationspec, written by stationspec --completion bash\n"
        "_stationspec() {\n"
        "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
        "    local prev=\"\"\n"
        "    [ \"$COMP_CWORD\" -gt 0 ] && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "    COMPREPLY=()\n"
        "    case \"$prev\" in\n";
    // An arm without a pattern is a syntax error in bash, hence the test before writing it.
    if (!paths.empty()) {
        script += "        " + joined(paths, "|") +
                  ")\n            COMPREPLY=($(compgen -f -- \"$cur\"))\n            return ;;\n";
    }
    script += chosen;
    // A value of its own kind (a number, a stamp): nothing to offer.
    if (!values.empty()) script += "        " + joined(values, "|") + ")\n            return ;;\n";
    script +=
        "    esac\n"
        "    if [[ \"$cur\" == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"" +
        joined(all, " ") +
        "\" -- \"$cur\"))\n"
        "    else\n"
        "        # the further paths of --files\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _stationspec stationspec\n";
    return script;
}

std::string zsh_completion(const std::vector<CompletedOption>& options) {
    std::string script =
        "#compdef stationspec\n"
        "# zsh completion for stationspec, written by stationspec --completion zsh\n"
        "_arguments -s \\\n";
    for (const CompletedOption& option : options) {
        const std::string description = "[" + zsh_description(option.description) + "]";
        std::string value;
        if (!option.value.empty()) {
            const std::string words = choices(option.value);
            value = ":" + option.value + ":" +
                    (takes_path(option.value) ? std::string("_files")
                     : words.empty()          ? ""
                                              : "(" + words + ")");
        }
        // A single spelling gives '--first[text]:PATH:_files'. Two give '(-q
        // --quiet)'{-q,--quiet}'[text]', where the braces stay outside the quotes so that zsh
        // expands them into one argument per spelling.
        if (option.names.size() == 1) {
            script += "  '" + option.names.front() + description + value + "' \\\n";
        } else {
            // Either spelling, never both.
            const std::string both = "(" + joined(option.names, " ") + ")";
            script += "  '" + both + "'{" + joined(option.names, ",") + "}'" + description + value + "' \\\n";
        }
    }
    // Ends the _arguments call: every line before it closes with a backslash, this one must not.
    script += "  '*:file:_files'\n";
    return script;
}

}  // namespace stationspec::app
