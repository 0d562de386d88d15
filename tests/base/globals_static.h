#pragma once

class Globals;

// What the second unit of the static-initialisation test stored and saw.
void* globalsStaticOtherUnitObject();
Globals* globalsStaticTableSeenByOtherUnit();
