#include "tests/readme_examples.h"

#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string CODE_INDENT = "    ";
const std::string SIM_CABLE = "sim:flash.bin";

std::vector<std::string> words_of(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool is_program_word(const std::string &w) { return w == "flashbox" || w == "./build/flashbox"; }

// A word after which the shell starts another command.
bool starts_a_command_after(const std::string &w) {
    static const std::set<std::string> operators = {"|", "||", "&&", ";", "if", "then", "else"};
    return operators.count(w) != 0 || (w.size() > 1 && w.back() == ';');
}

// A word that ends the command before it (a `;` glued to a word ends it
// after that word).
bool ends_a_command(const std::string &w) {
    static const std::set<std::string> operators = {"|", "||", "&&", ";", "then", "else", "fi"};
    return operators.count(w) != 0;
}

// The words of the flashbox command starting at words[at] (the program
// word excluded), with its last word's `;` left on it.
std::vector<std::string> arguments_at(const std::vector<std::string> &words, size_t at) {
    std::vector<std::string> args;
    for (size_t j = at + 1; j < words.size() && !ends_a_command(words[j]); ++j) {
        args.push_back(words[j]);
        if (words[j].back() == ';') break;
    }
    return args;
}

std::vector<size_t> program_words(const std::vector<std::string> &words) {
    std::vector<size_t> at;
    for (size_t i = 0; i < words.size(); ++i)
        if (is_program_word(words[i]) && (i == 0 || starts_a_command_after(words[i - 1]))) at.push_back(i);
    return at;
}

bool is_example(const std::string &text) {
    const std::vector<std::string> words = words_of(text);
    if (words.empty() || words[0] == "cmake") return false;
    static const std::regex assignment("[A-Za-z_][A-Za-z0-9_]*=.*");
    if (std::regex_match(words[0], assignment)) return false;
    const std::vector<size_t> at = program_words(words);
    if (at.empty()) return false;
    for (size_t i : at)
        for (const std::string &a : arguments_at(words, i))
            if (a.find('[') != std::string::npos) return false;
    return true;
}

std::string strip_indent(const std::string &line) {
    size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first);
}

} // namespace

std::vector<ReadmeExample> readme_examples(const std::string &markdown) {
    std::vector<std::string> lines;
    std::istringstream in(markdown);
    for (std::string l; std::getline(in, l);) lines.push_back(l);

    std::vector<ReadmeExample> found;
    // An indented block cannot interrupt a paragraph: it follows a blank
    // line or another line of the block.
    bool after_blank_or_code = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool blank = lines[i].find_first_not_of(' ') == std::string::npos;
        const bool code = !blank && after_blank_or_code && lines[i].compare(0, CODE_INDENT.size(), CODE_INDENT) == 0;
        after_blank_or_code = blank || code;
        if (!code) continue;
        ReadmeExample e{static_cast<int>(i + 1), strip_indent(lines[i])};
        while (!e.text.empty() && e.text.back() == '\\' && i + 1 < lines.size()) {
            e.text.pop_back();
            e.text.erase(e.text.find_last_not_of(' ') + 1);
            e.text += " " + strip_indent(lines[++i]);
        }
        if (is_example(e.text)) found.push_back(e);
    }
    return found;
}

RunnableExample runnable_example(const std::string &text, const std::string &binary) {
    std::vector<std::string> words = words_of(text);
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i][0] == '#') {
            words.resize(i);
            break;
        }
    static const std::set<std::string> jobs = {"info", "read", "program", "verify", "erase", "diagnose", "svf",
                                               "--help", "--version"};
    RunnableExample run;
    const std::vector<size_t> at = program_words(words);
    std::vector<std::string> out;
    size_t next = 0;
    for (size_t i : at) {
        out.insert(out.end(), words.begin() + static_cast<long>(next), words.begin() + static_cast<long>(i));
        std::vector<std::string> args = arguments_at(words, i);
        next = i + 1 + args.size();
        bool has_cable = false, has_job = false;
        for (size_t j = 0; j < args.size(); ++j) {
            std::string word = args[j];
            if (!word.empty() && word.back() == ';') word.pop_back();
            if (jobs.count(word)) has_job = true;
            if (args[j] == "--cable" && j + 1 < args.size()) {
                has_cable = true;
                std::string &value = args[j + 1];
                const bool glued = value.back() == ';';
                if (value.compare(0, 4, "sim:") != 0) value = SIM_CABLE + (glued ? ";" : "");
            }
        }
        out.push_back("'" + binary + "'");
        if (!has_cable) {
            out.push_back("--cable");
            out.push_back(SIM_CABLE);
        }
        out.insert(out.end(), args.begin(), args.end());
        if (!has_job) run.menu = true;
    }
    out.insert(out.end(), words.begin() + static_cast<long>(next), words.end());
    for (size_t i = 0; i < out.size(); ++i) run.shell += (i ? " " : "") + out[i];
    return run;
}
