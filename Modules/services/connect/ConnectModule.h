#pragma once

// The module "QuarnConnect": registers the connect settings class and its engine steps.
void RegisterModule_QuarnConnect();
