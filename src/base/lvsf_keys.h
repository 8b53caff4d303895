// The API keys (16 and 64) and the REST login, each registered as a secret.
#pragma once

int lvsf_set_api_key(int provider, const char *key);
int lvsf_set_creds(int provider, const char *user, const char *password);
const char *lvsf_api_key(int provider);
const char *lvsf_cred_user();
const char *lvsf_cred_pass();
// Wipes and frees the keys and the login.
void lvsf_creds_wipe();

