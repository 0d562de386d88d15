// The relocation of the exchange core's element types and its map instances, compiled once.
#define VORN_EXCHANGE_CONTAINERS_INSTANTIATED_HERE
#include "exchange/ExchangeElementTypes.h"

#define VORN_EXCHANGE_ELEMENT_INSTANCE(TYPE, KIND) template class Buffer<TYPE>::CodeGeneric;
VORN_EXCHANGE_ELEMENT_TYPES(VORN_EXCHANGE_ELEMENT_INSTANCE)
#undef VORN_EXCHANGE_ELEMENT_INSTANCE

template class ListMap<String, String, LessThan<String>>;
template class ListMap<String, Vorn::SyncExchanger*, LessThan<String>>;
template class ListMap<String, List<Vorn::Connection*>, LessThan<String>>;
template class ListMap<String, Vorn::SharedPtr<SyncExchangerManager::CallbackList>, LessThan<String>>;
template class ListMap<String, Vorn::ConnectionPoint, LessThan<String>>;
template class ListMap<String, SyncExchangerAbstractFactory*, LessThan<String>>;
template class HashMap<String, Link<Vorn::DataPointTranslator>>;
