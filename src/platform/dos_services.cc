/*
 * Holds one process-wide set of services, built on first use.
 */
#include "platform/dos_services.h"

DosServices& Dos() {
  static DosServices services;
  return services;
}
