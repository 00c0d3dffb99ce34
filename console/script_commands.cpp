#include "console/script_commands.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "host/same_file.h"
#include "text/number_rule.h"

#include "flash/flash_part.h"
#include "flash/cfi_geometry.h"
#include "flash/sector_map.h"
#include "prompt/script_print.h"

namespace {

using Args = std::vector<std::string>;

// Where a flash on the L64108's 24 address lines can be; the part's own
// blocks and size are checked by the jobs once its CFI query has answered.
constexpr uint32_t FLASH_BASE = FLASH_PART.cpu_base;
// An exclusive end: an address equal to it is already refused, and subtracting a valid address
// from it gives the bytes left.
constexpr uint32_t LARGEST_FLASH_END = FLASH_BASE + MAX_FLASH_BYTES;

// A length as it was typed: hexadecimal with 0x when typed so, else decimal.
std::string length_as_typed(uint32_t value, bool hex) {
    // The longest results, "4294967295" and "0xFFFFFFFF", take 10 characters and the terminating
    // zero.
    char text[16];
    std::snprintf(text, sizeof text, hex ? "0x%X" : "%u", value);
    return text;
}

// The arguments of one command: its FILE (or list) and its options.
struct Parsed {
    std::string positional;
    bool has_positional = false;
    std::string second; // svf program: the SVF file after the image
    bool has_second = false;
    bool raw = false, skip_unchanged = false, force_lines = false;
    bool has_address = false, has_length = false;
    uint32_t address = 0, length = 0;
    std::string length_text; // as typed
    VerifyMode verify = VerifyMode::full;
    std::string backup;
    bool checksum = false;
    BlockChoice blocks;
    bool dry_run = false;
    uint32_t tck_hz = 0; // svf program --tck: 0 none
};

enum Allowed : unsigned {
    RAW = 1, ADDRESS = 2, LENGTH = 4, VERIFY = 8, SKIP = 16, BACKUP = 32, SECOND_FILE = 64,
    CHECKSUM = 128, BLOCKS = 256, TCK = 512, FORCE = 1024, DRY_RUN = 2048,
};

// svf program --tck: from 1 Hz to 100 MHz.
constexpr uint32_t MAX_SVF_TCK_HZ = 100000000;

// The result is false in every case, so a caller can set the message and leave with a single
// return statement.
bool fail(std::string *error, const std::string &text) {
    *error = "flashbox: " + text;
    return false;
}

// "--name VALUE" or "--name=VALUE".
bool option_value(const Args &args, size_t *i, const char *name, std::string *value, bool *matched,
                  std::string *error) {
    // The return value reports only errors; *matched tells whether the argument was this option.
    // An argument that is something else gives true with *matched false, and the caller goes on to
    // its next option.
    const std::string &a = args[*i];
    size_t len = std::strlen(name);
    *matched = false;
    if (a == name) {
        *matched = true;
        // The following argument is taken whatever it looks like, which lets "--backup -" name
        // standard output. The index moves onto the value, so the caller's own loop step then goes
        // past it.
        if (*i + 1 >= args.size()) return fail(error, std::string(name) + " necesita un valor");
        *value = args[++*i];
        return true;
    }
    // The character after the name must be "=", so a longer option that merely begins with the
    // same letters does not match. "--length=0x100" has its "=" at index 8 and yields "0x100";
    // "--length=" yields an empty value, which is left to the caller to judge.
    if (a.compare(0, len, name) == 0 && a.size() > len && a[len] == '=') {
        *matched = true;
        *value = a.substr(len + 1);
        return true;
    }
    return true;
}

// An option given twice is refused: the last one silently taking the
// place of the first could write another file or flash than meant.
bool first_time(std::set<std::string> *seen, const char *name, std::string *error) {
    // insert reports in second whether the name was new, so the test and the record are one step.
    if (seen->insert(name).second) return true;
    return fail(error, std::string("la opcion ") + name + " se ha dado dos veces");
}

// --blocks LIST (--sectors is its older name) or --keep LIST, one of them.
bool block_option(const Args &args, size_t *i, Parsed *p, bool *matched, std::string *error) {
    const char *names[] = {"--blocks", "--sectors", "--keep"};
    for (const char *name : names) {
        std::string value;
        if (!option_value(args, i, name, &value, matched, error)) return false;
        if (!*matched) continue;
        if (p->blocks.mode != BlockChoiceMode::all)
            return fail(error, "--blocks (o --sectors) y --keep no van juntos (ni repetidos): una sola lista de "
                               "bloques");
        if (!parse_block_list(value, &p->blocks.blocks))
            return fail(error, std::string("lista de bloques no valida en ") + name + ": '" + value +
                                   "' (numeros decimales o tramos como 4-6, separados por comas)");
        p->blocks.mode = std::strcmp(name, "--keep") == 0 ? BlockChoiceMode::keep : BlockChoiceMode::only;
        return true;
    }
    return true;
}

// "-" names standard input or output; a job has one of each.
bool standard_stream_once(const std::vector<const std::string *> &files, std::string *error) {
    int count = 0;
    // Each comparison adds 0 or 1. A backup that was not given is an empty string and adds
    // nothing.
    for (const std::string *f : files) count += *f == "-";
    if (count > 1) return fail(error, "- (la entrada o salida estandar) solo puede ser uno de los ficheros");
    return true;
}

bool parse_args(const char *command, const Args &args, unsigned allowed, Parsed *p, std::string *error) {
    std::set<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string value;
        bool matched = false;
        if ((allowed & RAW) && a == "--raw") {
            if (!first_time(&seen, "--raw", error)) return false;
            p->raw = true;
            continue;
        }
        if ((allowed & CHECKSUM) && a == "--checksum") {
            if (!first_time(&seen, "--checksum", error)) return false;
            p->checksum = true;
            continue;
        }
        if (allowed & BLOCKS) {
            if (!block_option(args, &i, p, &matched, error)) return false;
            if (matched) continue;
        }
        if ((allowed & FORCE) && a == "--force-lines") {
            if (!first_time(&seen, "--force-lines", error)) return false;
            p->force_lines = true;
            continue;
        }
        if ((allowed & DRY_RUN) && a == "--dry-run") {
            if (!first_time(&seen, "--dry-run", error)) return false;
            p->dry_run = true;
            continue;
        }
        if ((allowed & SKIP) && a == "--skip-unchanged") {
            if (!first_time(&seen, "--skip-unchanged", error)) return false;
            p->skip_unchanged = true;
            continue;
        }
        if (allowed & ADDRESS) {
            if (!option_value(args, &i, "--address", &value, &matched, error)) return false;
            if (matched) {
                if (!first_time(&seen, "--address", error)) return false;
                if (!parse_address_number(value, UINT32_MAX, &p->address)) return fail(error, "direccion no valida en --address: " + value);
                if (p->address < FLASH_BASE || p->address >= LARGEST_FLASH_END || p->address % 2 != 0)
                    return fail(error, "--address " + value +
                                           " no es la direccion de una palabra de la flash (BFC00000 + un desplazamiento par)");
                p->has_address = true;
                continue;
            }
        }
        if (allowed & LENGTH) {
            if (!option_value(args, &i, "--length", &value, &matched, error)) return false;
            if (matched) {
                if (!first_time(&seen, "--length", error)) return false;
                if (!parse_length_number(value, UINT32_MAX, &p->length) || p->length == 0)
                    return fail(error, "longitud no valida en --length: " + value +
                                           " (bytes en decimal, o en hexadecimal tras 0x; k y M multiplican por 1024 "
                                           "y 1048576)");
                if (p->length % 2 != 0)
                    return fail(error, "la longitud " + value + " es impar: la flash se lee por palabras de 2 bytes");
                p->length_text = value;
                p->has_length = true;
                continue;
            }
        }
        if (allowed & VERIFY) {
            if (!option_value(args, &i, "--verify", &value, &matched, error)) return false;
            if (matched) {
                if (!first_time(&seen, "--verify", error)) return false;
                if (value == "full") p->verify = VerifyMode::full;
                else if (value == "spot") p->verify = VerifyMode::spot;
                else if (value == "none") p->verify = VerifyMode::none;
                else return fail(error, "--verify espera full, spot o none: " + value);
                continue;
            }
        }
        if (allowed & BACKUP) {
            if (!option_value(args, &i, "--backup", &value, &matched, error)) return false;
            if (matched) {
                if (!first_time(&seen, "--backup", error)) return false;
                if (value.empty()) return fail(error, "--backup necesita un fichero");
                p->backup = value;
                continue;
            }
        }
        if (allowed & TCK) {
            if (!option_value(args, &i, "--tck", &value, &matched, error)) return false;
            if (matched) {
                if (!first_time(&seen, "--tck", error)) return false;
                if (!parse_clock_number(value, MAX_SVF_TCK_HZ, &p->tck_hz) || p->tck_hz == 0)
                    return fail(error, "--tck espera la frecuencia de TCK en Hz, de 1 a 100000000 (o con k o M): " +
                                           value);
                continue;
            }
        }
        if (a.size() > 1 && a[0] == '-') return fail(error, std::string("opcion desconocida para ") + command + ": " + a);
        if (p->has_positional && (allowed & SECOND_FILE) && !p->has_second) {
            p->second = a;
            p->has_second = true;
            continue;
        }
        if (p->has_positional) return fail(error, std::string("sobra un argumento para ") + command + ": " + a);
        p->positional = a;
        p->has_positional = true;
    }
    return true;
}

// An empty argument on the command line sets has_positional but names no file, so both are tested.
bool need_file(const char *command, const Parsed &p, std::string *error) {
    if (p.has_positional && !p.positional.empty()) return true;
    return fail(error, std::string(command) + " necesita un FICHERO");
}

// cpu_address is filled in either case; has_address goes along so that the job can tell a typed
// base address from the default one.
ImageSource image_source(const Parsed &p) {
    ImageSource s;
    s.file = p.positional;
    s.raw = p.raw;
    s.has_address = p.has_address;
    s.cpu_address = p.has_address ? p.address : FLASH_BASE;
    return s;
}

bool parse_info(const Args &args, bool, ScriptRequest *r, std::string *error) {
    Parsed p;
    if (!parse_args("info", args, CHECKSUM, &p, error)) return false;
    // parse_args lets one plain argument through for any command, so a command that takes none has
    // to refuse it itself.
    if (p.has_positional) return fail(error, "sobra un argumento para info: " + p.positional);
    r->info.checksum = p.checksum;
    return true;
}

bool parse_read(const Args &args, bool quiet, ScriptRequest *r, std::string *error) {
    Parsed p;
    if (!parse_args("read", args, RAW | ADDRESS | LENGTH | BLOCKS, &p, error) || !need_file("read", p, error))
        return false;
    if (p.blocks.mode != BlockChoiceMode::all && (p.has_address || p.has_length))
        return fail(error, "read: --blocks o --keep, o --address y --length, no las dos cosas");
    ReadJob &job = r->read;
    job.blocks = p.blocks;
    job.file = p.positional;
    job.raw = p.raw;
    job.quiet = quiet;
    job.cpu_address = p.has_address ? p.address : FLASH_BASE;
    uint32_t room = LARGEST_FLASH_END - job.cpu_address;
    const bool hex = typed_with_0x(p.length_text);
    if (p.has_length && p.length > room)
        return fail(error, "la longitud " + p.length_text + " pasa del final de la flash (quedan " +
                               length_as_typed(room, hex) + " bytes)");
    job.byte_length = p.has_length ? p.length : 0; // 0: to the flash's end
    job.length_text = p.has_length ? p.length_text : "";
    r->data_on_stdout = job.file == "-";
    return true;
}

bool parse_program(const Args &args, bool quiet, ScriptRequest *r, std::string *error) {
    Parsed p;
    if (!parse_args("program", args, RAW | ADDRESS | VERIFY | SKIP | BACKUP | BLOCKS | FORCE | DRY_RUN, &p, error) ||
        !need_file("program", p, error) || !standard_stream_once({&p.positional, &p.backup}, error))
        return false;
    // A dry run writes nothing, no copy either.
    if (p.dry_run && !p.backup.empty()) return fail(error, "--dry-run no escribe nada: sin --backup");
    ProgramJob &job = r->program;
    job.image = image_source(p);
    job.verify = p.verify;
    job.skip_unchanged = p.skip_unchanged;
    job.force_lines = p.force_lines;
    job.backup = p.backup;
    job.blocks = p.blocks;
    job.dry_run = p.dry_run;
    job.quiet = quiet;
    r->data_on_stdout = job.backup == "-";
    return true;
}

bool parse_verify(const Args &args, bool quiet, ScriptRequest *r, std::string *error) {
    Parsed p;
    if (!parse_args("verify", args, RAW | ADDRESS | BLOCKS, &p, error) || !need_file("verify", p, error)) return false;
    r->verify.image = image_source(p);
    r->verify.blocks = p.blocks;
    r->verify.quiet = quiet;
    return true;
}

// "all", block numbers in decimal separated by commas, or --address and
// --length; which blocks the flash has is checked once it has answered.
bool parse_erase(const Args &args, bool quiet, ScriptRequest *r, std::string *error) {
    Parsed p;
    if (!parse_args("erase", args, ADDRESS | LENGTH | FORCE | BLOCKS | DRY_RUN, &p, error)) return false;
    EraseJob &job = r->erase;
    job.quiet = quiet;
    job.force_lines = p.force_lines;
    job.dry_run = p.dry_run;
    job.choice = p.blocks;
    const bool listed = p.blocks.mode != BlockChoiceMode::all;
    if (p.has_address || p.has_length) {
        if (p.has_positional || listed)
            return fail(error, "erase: bloques o --address y --length, no las dos cosas");
        if (!p.has_address || !p.has_length) return fail(error, "erase --address necesita --length, y al reves");
        job.has_range = true;
        job.cpu_address = p.address;
        job.byte_length = p.length;
        job.length_text = p.length_text;
        return true;
    }
    // --keep takes the blocks out of all of them; all may be said or not.
    if (p.blocks.mode == BlockChoiceMode::keep && (!p.has_positional || p.positional == "all")) return true;
    if (listed && p.has_positional)
        return fail(error, "erase: los bloques van como argumento o con " +
                               std::string(p.blocks.mode == BlockChoiceMode::keep ? "--keep" : "--blocks") +
                               ", no las dos cosas");
    if (listed) return true;
    if (!p.has_positional) return fail(error, "erase necesita BLOQUE[,BLOQUE...], all o --address y --length");
    if (p.positional == "all") {
        job.all = true;
        return true;
    }
    // The list as --blocks takes it, each item checked on its own so that
    // the message names the one that is wrong.
    job.choice.mode = BlockChoiceMode::only;
    size_t start = 0;
    const std::string &list = p.positional;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::vector<int> numbers;
        if (!parse_block_list(item, &numbers))
            return fail(error, "bloque no valido en erase: '" + item + "' (un numero de bloque, un tramo como 4-6 o all)");
        job.choice.blocks.insert(job.choice.blocks.end(), numbers.begin(), numbers.end());
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// "svf program FILE OUT.svf [--raw] [--address CPUADDR] [--verify full|none] [--tck HZ]".
bool parse_svf(const Args &args, bool, ScriptRequest *r, std::string *error) {
    if (args.empty() || args[0] != "program")
        return fail(error, "svf espera program: svf program FICHERO SALIDA.svf");
    Parsed p;
    const Args rest(args.begin() + 1, args.end());
    if (!parse_args("svf program", rest, RAW | ADDRESS | VERIFY | SECOND_FILE | TCK | FORCE | BLOCKS, &p, error) ||
        !need_file("svf program", p, error) || !standard_stream_once({&p.positional, &p.second}, error))
        return false;
    if (!p.has_second || p.second.empty()) return fail(error, "svf program necesita el fichero SVF de salida");
    if (p.verify == VerifyMode::spot) return fail(error, "svf program: --verify espera full o none");
    // Without a cable the job is for the menu's part: its sectors.
    if (!r->svf.from_target && p.has_address && sector_of_cpu_address(p.address) < 0)
        return fail(error, "--address no es la direccion de un sector (BFC00000 + n x 10000); sin --cable el SVF es "
                           "para la flash del menu");
    if (p.second == "-") return fail(error, "svf program: la salida SVF ha de ser un fichero, no -");
    r->svf.image = image_source(p);
    r->svf.out = p.second;
    r->svf.verify_full = p.verify == VerifyMode::full;
    r->svf.tck_hz = p.tck_hz;
    r->svf.force_lines = p.force_lines;
    r->svf.blocks = p.blocks;
    return true;
}

// These wrappers give the jobs one common signature for the table, each picking its own part of
// the request.
int run_info(const ScriptRequest &r) { return run_info_job(r.info); }
int run_diagnose(const ScriptRequest &) { return run_diagnose_job(); }

bool parse_diagnose(const Args &args, bool, ScriptRequest *, std::string *error) {
    Parsed p;
    // No bits are allowed, so anything beginning with a dash and longer than it is an unknown
    // option.
    if (!parse_args("diagnose", args, 0, &p, error)) return false;
    if (p.has_positional) return fail(error, "sobra un argumento para diagnose: " + p.positional);
    return true;
}
int run_read(const ScriptRequest &r) { return run_read_job(r.read); }
int run_program(const ScriptRequest &r) { return run_program_job(r.program); }
int run_verify(const ScriptRequest &r) { return run_verify_job(r.verify); }
int run_erase(const ScriptRequest &r) { return run_erase_job(r.erase); }
int run_svf(const ScriptRequest &r) { return run_svf_job(r.svf); }

// The commands for scripts: name, argument check, job.
struct ScriptCommand {
    const char *name;
    bool (*parse)(const Args &args, bool quiet, ScriptRequest *request, std::string *error);
    int (*run)(const ScriptRequest &request);
    bool uses_cable; // false: the job writes a file for another program to play
};

constexpr ScriptCommand SCRIPT_COMMANDS[] = {
    {"info", parse_info, run_info, true},
    {"read", parse_read, run_read, true},
    {"program", parse_program, run_program, true},
    {"verify", parse_verify, run_verify, true},
    {"erase", parse_erase, run_erase, true},
    {"svf", parse_svf, run_svf, false},
    {"diagnose", parse_diagnose, run_diagnose, true},
};

} // namespace

bool parse_script_command(const std::string &command, const Args &args, bool quiet, bool cable_given,
                          ScriptRequest *request, std::string *error) {
    // The count follows from the array's size, so a new row is found without a change here.
    for (size_t i = 0; i < sizeof SCRIPT_COMMANDS / sizeof SCRIPT_COMMANDS[0]; ++i) {
        if (command != SCRIPT_COMMANDS[i].name) continue;
        request->row = static_cast<int>(i);
        // Has to be set before the row's parser runs: parse_svf reads it to decide whether the
        // address must be one of the menu's sectors.
        request->svf.from_target = cable_given;
        return SCRIPT_COMMANDS[i].parse(args, quiet, request, error);
    }
    return fail(error, "orden desconocida: " + command);
}

int run_script_command(const ScriptRequest &request) {
    // Done before the job starts, so that no result line gets in among the data bytes.
    if (request.data_on_stdout) send_results_to_standard_error();
    return SCRIPT_COMMANDS[request.row].run(request);
}

const char *script_command_name(const ScriptRequest &request) { return SCRIPT_COMMANDS[request.row].name; }

std::vector<std::string> script_command_files(const ScriptRequest &request) {
    std::vector<std::string> files;
    // Drops names that stand for no file: an empty one, such as a backup not asked for, and "-".
    auto add = [&](const std::string &f) {
        if (!f.empty() && f != "-") files.push_back(f);
    };
    // Copied into a std::string so that the comparisons below are of text, not of pointers.
    const std::string name = script_command_name(request);
    if (name == "read") add(request.read.file);
    if (name == "program") add(request.program.image.file), add(request.program.backup);
    if (name == "verify") add(request.verify.image.file);
    if (name == "svf") add(request.svf.image.file), add(request.svf.out);
    return files;
}

bool script_command_uses_cable(const ScriptRequest &request) {
    // The svf row says false in the table because its need depends on the request; its run
    // function identifies the row, and from_target then decides.
    return SCRIPT_COMMANDS[request.row].uses_cable || (SCRIPT_COMMANDS[request.row].run == run_svf && request.svf.from_target);
}

namespace {

// A file the job reads or writes, and what it is to the job.
struct JobFile {
    // Text for the error message, placed before the path; it points to a string literal, so
    // nothing has to free it.
    const char *role;
    std::string path;
};

} // namespace

// Sorts the job's files into outputs and inputs, then compares pairs and stops at the first clash.
// Inputs are not compared with each other, as reading one file twice destroys nothing.
bool check_script_files(const ScriptRequest &request, const std::string &trace, const std::string &flash,
                        std::string *error) {
    std::vector<JobFile> outputs, inputs;
    if (!trace.empty()) outputs.push_back({"la traza", trace});
    const std::string command = SCRIPT_COMMANDS[request.row].name;
    if (command == "read") outputs.push_back({"la salida de read", request.read.file});
    if (command == "program") {
        inputs.push_back({"la imagen", request.program.image.file});
        if (!request.program.backup.empty()) outputs.push_back({"la copia de --backup", request.program.backup});
    }
    if (command == "verify") inputs.push_back({"la imagen", request.verify.image.file});
    if (command == "svf") {
        inputs.push_back({"la imagen", request.svf.image.file});
        outputs.push_back({"la salida SVF", request.svf.out});
    }
    // The simulated flash file matters only to a job that uses the cable, so svf without --cable
    // leaves it out.
    if (!flash.empty() && script_command_uses_cable(request))
        inputs.push_back({"el fichero de la flash simulada", flash});
    // Every output against every other output and every input: writing one
    // would destroy the other before it is read, or the other output.
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Starting after i tests each pair of outputs once and no output against itself. With a
        // trace, a backup and an image, the first turn compares the trace with the other two, the
        // second the backup with the image.
        std::vector<JobFile> others(outputs.begin() + static_cast<long>(i) + 1, outputs.end());
        others.insert(others.end(), inputs.begin(), inputs.end());
        for (const JobFile &other : others) {
            if (!paths_name_same_file(outputs[i].path, other.path)) continue;
            return fail(error, std::string(outputs[i].role) + " " + outputs[i].path + " es el mismo fichero que " +
                                   other.role + " " + other.path);
        }
    }
    return true;
}

bool script_json_allowed(const ScriptRequest &request, std::string *error) {
    if (request.data_on_stdout)
        return fail(error, "--json y - (los datos en la salida estandar) no van juntos: los dos la necesitan");
    if (SCRIPT_COMMANDS[request.row].run == run_svf) return fail(error, "--json no sirve con svf program");
    return true;
}
