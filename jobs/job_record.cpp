/*
 * Holds the one job record that the whole program shares.
 */
#include "jobs/job_record.h"

JobRecord job_record;
