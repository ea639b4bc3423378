#ifndef ZPMODEL_ENTITY_H
#define ZPMODEL_ENTITY_H

// Every model class: the base, the value objects, the generic records and
// the entities read from them.
#include <zpcore/model/base.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/integer64.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/string.h>
#include <zpcore/model/datetime.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/user.h>
#include <zpcore/model/app.h>
#include <zpcore/model/appcategory.h>
#include <zpcore/model/appcategories.h>
#include <zpcore/model/software.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/softwarecategory.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/jsonsoftware.h>

#endif // ZPMODEL_ENTITY_H
