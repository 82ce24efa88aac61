/*
 * Gives the two extern UI message descriptors their one definition and their names.
 */
#include "Modules/ui/UIMessages.h"

MessageDescriptor kOnCanvasHierarchyChanged("OnCanvasHierarchyChanged", MessageOption::ScriptCallable);
MessageDescriptor kOnCanvasGroupChanged("OnCanvasGroupChanged", MessageOption::ScriptCallable);
