#include "console/standard_output_check.h"

#include "host/standard_streams.h"

bool standard_output_takes_data(const ScriptRequest &request, std::string *error) {
    if (!request.data_on_stdout) return true;
    switch (standard_output_state()) {
    case StandardOutput::writable: return true;
    case StandardOutput::closed:
        *error = "flashbox: la salida estandar esta cerrada; para -, abrela sobre un fichero o un programa";
        return false;
    case StandardOutput::read_only:
        *error = "flashbox: la salida estandar esta abierta solo para lectura; para -, ha de poderse escribir";
        return false;
    }
    return true;
}
