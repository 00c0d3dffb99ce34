/*
 * Holds the single record that the jobs share and fill in as they go.
 */
#include "image/job_record.h"

JobRecord job_record;
