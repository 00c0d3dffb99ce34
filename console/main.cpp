#include <cstdio>
#include <string>

#include "flash/boundary_scan.h"
#include "console/command_line.h"
#include "console/job_json.h"
#include "console/job_log.h"
#include "console/listings.h"
#include "console/script_commands.h"
#include "console/standard_output_check.h"
#include "console/menu.h"
#include "console/version.h"
#include "cable/cable.h"
#include "adapters/cable_table.h"
#include "cable/cable_sim.h"
#include "host/program_end.h"
#include "host/same_file.h"
#include "host/signals.h"
#include "host/standard_streams.h"
#include "recorders/vcd_trace.h"

int main(int argc, char **argv) {
    open_missing_standard_streams();
    CommandLine options;
    std::string error;
    if (!parse_command_line(argc, argv, &options, &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), USAGE_TEXT);
        return EXIT_STATUS_USAGE;
    }
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return EXIT_STATUS_OK;
    }
    if (options.list_cables) {
        std::fputs(cable_list_text().c_str(), stdout);
        return EXIT_STATUS_OK;
    }
    if (options.version) {
        std::printf("flashbox %s\n", VERSION_TEXT);
        return EXIT_STATUS_OK;
    }
    if (options.list_layouts || options.list_parts) {
        if (options.list_layouts) std::fputs(ftdi_layout_listing().c_str(), stdout);
        if (options.list_parts) std::fputs(sim_part_listing().c_str(), stdout);
        return EXIT_STATUS_OK;
    }
    // A command for scripts is checked whole before anything is created or
    // any port is touched.
    ScriptRequest script;
    if (!options.command.empty() &&
        !parse_script_command(options.command, options.command_args, options.quiet, options.cable_given, &script,
                              &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), USAGE_TEXT);
        return EXIT_STATUS_USAGE;
    }
    // Both would write standard output: the data and the object.
    if (options.json && !options.command.empty() && !script_json_allowed(script, &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), USAGE_TEXT);
        return EXIT_STATUS_USAGE;
    }
    // Checked before anything is created: an output over an input or over
    // another output would destroy it.
    if (!options.command.empty() &&
        !check_script_files(script, options.trace, sim_cable_flash_path(options.cable), &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), USAGE_TEXT);
        return EXIT_STATUS_USAGE;
    }
    if (!options.command.empty() && !job_log_stands_apart(options, script, &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), USAGE_TEXT);
        return EXIT_STATUS_USAGE;
    }
    // Data for "-" that would go nowhere: an error before anything is touched.
    if (!options.command.empty() && !standard_output_takes_data(script, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        if (options.json) print_job_json_error(options, EXIT_STATUS_FAILURE, error);
        return EXIT_STATUS_FAILURE;
    }
    // A job that drives no cable opens none: nothing to trace either.
    if (!options.command.empty() && !script_command_uses_cable(script)) {
        if (!options.trace.empty()) {
            std::fprintf(stderr, "flashbox: --trace no sirve con %s: no usa ningun cable\n%s", options.command.c_str(),
                         USAGE_TEXT);
            return EXIT_STATUS_USAGE;
        }
        if (!open_job_log(options, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            if (options.json) print_job_json_error(options, EXIT_STATUS_FAILURE, error);
            return EXIT_STATUS_FAILURE;
        }
        install_signal_handlers();
        end_program(run_logged_script_command(options, script));
    }
    // A trace over the simulated flash file would truncate it before the
    // receiver could read it.
    std::string flash = sim_cable_flash_path(options.cable);
    if (!options.trace.empty() && !flash.empty() && paths_name_same_file(options.trace, flash)) {
        std::fprintf(stderr, "flashbox: la traza %s es el fichero de la flash simulada %s\n%s", options.trace.c_str(),
                     flash.c_str(), USAGE_TEXT);
        return EXIT_STATUS_USAGE;
    }
    // The trace file is made before any cable is opened: a name that cannot
    // be created is a usage error, and no port has been touched yet.
    if (!options.trace.empty() && !create_vcd_trace(options.trace.c_str(), &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), USAGE_TEXT);
        return EXIT_STATUS_USAGE;
    }
    // The log, like the trace, before the cable: one that cannot be written
    // is found before the flash is touched.
    if (!options.command.empty() && !open_job_log(options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        if (options.json) print_job_json_error(options, EXIT_STATUS_FAILURE, error);
        return EXIT_STATUS_FAILURE;
    }
    // Before the cable: a signal from here on releases the port and gives
    // the terminal back.
    install_signal_handlers();
    int status = open_cable(options.cable, &error);
    if (status != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        if (status == EXIT_STATUS_USAGE) std::fputs(USAGE_TEXT, stderr);
        // A cable named wrong is a usage error: no job, no object.
        else if (options.json && !options.command.empty()) print_job_json_error(options, status, error);
        return status;
    }
    if (!options.trace.empty()) install_vcd_trace();
    init_boundary_cells();
    // With a command: no banner, no menu, no key wait; one job and its status.
    if (!options.command.empty()) end_program(run_logged_script_command(options, script));
    run_menu_session();
    end_program(EXIT_STATUS_OK);
}
